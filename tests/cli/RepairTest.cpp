// The repair of camera DNG files, in process: what it changes, the sensor
// corrections and their messages, and the files it refuses.
#include "support/TestSupport.h"
#include "RepairSupport.h"
#include "dng/CameraDngReader.h"
#include "dng/DngRepair.h"
#include "sensor/DarkFieldFix.h"
#include "sensor/PixelLineFix.h"
#include "tiff/Tags.h"
#include "testdata/SensorDatabaseText.h"

#include <set>

namespace {

using namespace repairtest;
using fixtures::CameraDng;
using Bytes = std::vector<uint8_t>;

// A failed repair names the file, then the run shows the error once more on its own.
const char* const kDamaged = "L1000001.DNG: Error #0017: Damaged DNG file.\nError #0017: Damaged DNG file.\n";
// Must stay above the two texts that follow: they are built from it at startup, in the order of
// definition.
const std::string kCamera = std::to_string(fixtures::kDngSerialNumber);
const std::string kNoDarkValues = "No dark field correction values available for camera No." + kCamera + ".\n";
const std::string kNoPixelValues = "No pixel error correction values available for camera No." + kCamera + ".\n";

// Entries whose type, count or bytes differ between two directories, and
// entries present in only one of them.
std::set<uint16_t> changedTags(const dngcheck::FileDirectory& before, const dngcheck::FileDirectory& after) {
    // The comparison works on the values themselves, not on where they lie. A value that only
    // moved within the file is no change, while an entry whose value is an offset, such as
    // StripOffsets, does differ.
    std::set<uint16_t> changed;
    for (const auto& [tag, e] : before.entries) {
        const auto it = after.entries.find(tag);
        // The test for a missing entry has to come first, as the rest reads through the iterator.
        if (it == after.entries.end() || it->second.type != e.type || it->second.count != e.count ||
            it->second.data != e.data)
            changed.insert(tag);
    }
    // Tags found in both directories were settled above, so this pass only adds those that are
    // new.
    for (const auto& [tag, e] : after.entries)
        if (!before.entries.count(tag)) changed.insert(tag);
    return changed;
}

// The sensdb.ini text for the fixture's camera.
std::string sensdbText(const std::vector<int>& lines, size_t levelCount, double level) {
    // The lines are a flat list of four numbers per segment: column and row of its start, column
    // and row of its end. Each column gets the same level. An empty list or a count of 0 leaves
    // the camera listed without values of that kind.
    return fixtures::sensorSection(fixtures::kDngSerialNumber, lines, static_cast<int>(levelCount),
                                   [level](int) { return std::to_string(level); });
}

// Each test works in its own temporary folder: images go from in to out, and the databases lie in
// the folder above both. This way folderNames(in) and folderNames(out) see nothing but what the
// repair itself put there.
class RepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(in / "");
        fs::create_directory(out / "");
    }
    void writeInput(const Bytes& bytes) { ASSERT_TRUE(testsupport::writeBytes(input(), bytes)); }
    void writeInput() { writeInput(defaultCameraDng()); }
    void writeSensdb(const std::string& text) { testsupport::writeText(programDir / "sensdb.ini", text); }
    fs::path input() const { return in / "L1000001.DNG"; }
    fs::path output() const { return out / "L1000001.DNG"; }
    std::string inDir() const { return (in / "").string(); }
    std::string outDir() const { return (out / "").string(); }
    // No lens database is passed, so repair makes one from the program's folder.
    Outcome run(const Options& o = {}) { return repair(inDir(), "L1000001", outDir(), o, (programDir / "").string()); }
    // The codes of the input repaired with o.
    void repairedCodes(const Options& o, Bytes& codes) {
        // The codes come back through a parameter because the ASSERT macros need a function that
        // returns void. After a failure here codes stays as the caller had it, which the caller's
        // size check reveals.
        ASSERT_EQ(run(o).result, 0);
        ReadBack after;
        readBack(output(), after);
        ASSERT_TRUE(after.ok);
        codes = after.rawCodes();
    }

    // Has to be the first member: the paths below are made from it, and members are initialised in
    // the order they are declared.
    testsupport::TempDir tmp;
    fs::path in = tmp / "in";
    fs::path out = tmp / "out";
    fs::path programDir = tmp.path();
};

TEST_F(RepairTest, WithoutOptionsOnlyTheListedEntriesChange) {
    writeInput();
    const Outcome r = run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");

    ReadBack before, after;
    // Both files are read with the tests' own reader, so an error in the program's reader cannot
    // hide one in its writer.
    readBack(input(), before);
    readBack(output(), after);
    ASSERT_TRUE(before.ok);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(before.bytes, defaultCameraDng()) << "the input stays as it was";

    // The set is compared as a whole, so an entry that changes unexpectedly fails the test just as
    // one that fails to change. SubIFDs and ExifIFD are in it because their values are the offsets
    // of directories that moved.
    EXPECT_EQ(changedTags(before.ifd0, after.ifd0),
              (std::set<uint16_t>{tag::StripOffsets, tag::RowsPerStrip, tag::StripByteCounts, tag::SubIFDs,
                                  tag::ExifIFD, tag::MakerNoteSafety, tag::RawDataUniqueID, tag::NewRawImageDigest,
                                  tag::DNGVersion, tag::DNGBackwardVersion}));
    // The digest is DNG 1.4's; a reader of the camera's DNG 1.0 still reads the file.
    EXPECT_EQ(after.ifd0.entries.at(tag::DNGVersion).data, (Bytes{1, 4, 0, 0}));
    EXPECT_EQ(after.ifd0.entries.at(tag::DNGBackwardVersion).data, (Bytes{1, 0, 0, 0}));
    // LinearizationTable is not in this set: the camera's table is carried over unchanged.
    EXPECT_EQ(changedTags(before.subIfd, after.subIfd),
              (std::set<uint16_t>{tag::StripOffsets, tag::RowsPerStrip, tag::StripByteCounts}));
    // FNumber: the camera's estimate; the bias: 0/1 in thirds. 1/250 s stays.
    EXPECT_EQ(changedTags(before.exifIfd, after.exifIfd),
              (std::set<uint16_t>{tag::FNumber, tag::ExposureBiasValue}));

    // The preview goes from several strips to one: 320 x 240 pixels of 3 bytes are 230400.
    const auto& ifd0 = after.ifd0;
    EXPECT_EQ(after.firstLong(ifd0, tag::RowsPerStrip), 240u);
    EXPECT_EQ(ifd0.entries.at(tag::StripByteCounts).count, 1u);
    EXPECT_EQ(after.firstLong(ifd0, tag::StripByteCounts), 230400u);
    EXPECT_EQ(ifd0.entries.at(tag::MakerNoteSafety).type, tiff::typeCode(tiff::FieldType::Short));
    // A SHORT of 1 in little-endian order.
    EXPECT_EQ(ifd0.entries.at(tag::MakerNoteSafety).data, (Bytes{1, 0}));
    const auto& sub = after.subIfd;
    EXPECT_EQ(after.firstLong(sub, tag::RowsPerStrip), 2638u);
    EXPECT_EQ(after.firstLong(sub, tag::StripByteCounts), 3920u * 2638u);
    // The codes, then the raw image's two digests.
    EXPECT_EQ(after.firstLong(sub, tag::StripOffsets) + 3920u * 2638u + 32u, after.bytes.size());
    // est = 80000 - 100000 + 285082 over the 0x0313 denominator.
    EXPECT_EQ(dngcheck::longs(after.exifIfd.entries.at(tag::FNumber).data),
              (std::vector<uint32_t>{265082, 65536}));
    EXPECT_EQ(dngcheck::longs(after.exifIfd.entries.at(tag::ExposureBiasValue).data),
              (std::vector<uint32_t>{0, 3}));

    // The codes come back as the camera wrote them, odd ones included: the
    // square root of the table's floor(c * c / 4) would give c - 1 for those.
    EXPECT_EQ(after.preview(), before.preview());
    // Compared with the fixture's formula and not with before.rawCodes(), which reads a single
    // strip while the camera's file has 165. As an example of the loss described above: code 5 has
    // table value 6, and the root of 4 x 6 = 24 rounds down to 4.
    const Bytes codes = after.rawCodes();
    ASSERT_EQ(codes.size(), size_t(3920) * 2638);
    // FAIL leaves the test at the first wrong pixel; more than ten million separate checks would
    // flood the output.
    for (int row = 0; row < 2638; ++row)
        for (int col = 0; col < 3920; ++col)
            if (codes[size_t(row) * 3920 + size_t(col)] != fixtures::defaultRawCode(row, col))
                FAIL() << "pixel " << col << "," << row;
}

TEST_F(RepairTest, RepairsInPlaceAndLeavesNothingElse) {
    writeInput();
    Options verbose;
    verbose.verbose = true;
    // The same folder serves as input and output, so the file being read is also the one to be
    // replaced.
    const Outcome r = repair(inDir(), "L1000001", inDir(), verbose);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "Reading DNG Image...Done\nWriting DNG header...Done!\nWriting image data...Done!\n");
    // A single name in the folder also means that no temporary file is left.
    EXPECT_EQ(folderNames(in), (std::vector<std::string>{"L1000001.DNG"}));
    ReadBack after;
    readBack(input(), after);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.ifd0.entries.count(tag::MakerNoteSafety), 1u);

    // A second repair of its own output reads it as a camera DNG again.
    const Outcome again = repair(inDir(), "L1000001", outDir());
    EXPECT_EQ(again.result, 0);
    // The second result must equal the first to the byte, so layout, digests and entries have to
    // be stable once a file has been repaired. after.bytes is the copy read before the second run.
    EXPECT_EQ(fileBytes(output()), after.bytes) << "a repaired file repairs to itself";
}

TEST_F(RepairTest, OtherCamerasAreRefusedWithError19) {
    // The check comes before anything else is read: the directories suffice.
    for (const auto& [make, model] : std::vector<std::pair<std::string, std::string>>{
             {"Leica Camera AG", "M9 Digital Camera"}, {"LEICA", "M8 Digital Camera"}, {"Nikon", "D3"}}) {
        // The cases separate the two conditions: the right make with another model, another make
        // with the right model, and both wrong.
        fixtures::CameraDngValues v;
        v.make = make;
        v.model = model;
        Bytes bytes = fixtures::cameraDngBytes(fixtures::makeCameraDng(v));
        // The file now lacks its raw data, which would be error 17. Getting 19 shows that the
        // camera is checked before the strips.
        bytes.resize(4096);
        writeInput(bytes);
        const Outcome r = run();
        EXPECT_EQ(r.result, 19) << model;
        EXPECT_EQ(r.out, "L1000001.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n"
                         "Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n");
        EXPECT_TRUE(folderNames(out).empty());
        EXPECT_EQ(fileBytes(input()), bytes);
    }
}

TEST_F(RepairTest, AModelWithM8AnywherePasses) {
    fixtures::CameraDngValues v;
    // The letters M8 stand in the middle here, so neither an exact comparison nor one with the
    // start of the name would accept this model.
    v.model = "LEICA-M8 (modified)";
    writeInput(fixtures::cameraDngBytes(fixtures::makeCameraDng(v)));
    EXPECT_EQ(run().result, 0);
    EXPECT_TRUE(fs::exists(output()));
}

// Every kind of damage is refused before anything is written: repaired in
// place, the camera's file stays byte for byte as it was.
TEST_F(RepairTest, DamagedFilesAreRefusedAndTheInputStays) {
    // Damage comes in two ways: edits to the structured fixture, which is then written out as a
    // file, and changes to the finished bytes. Both start from an undamaged file, so each case has
    // just the fault it names.
    const CameraDng base = fixtures::makeCameraDng();
    const Bytes& good = defaultCameraDng();
    const io::ByteReader goodFile(good);
    // IFD0 begins at offset 8, right behind the TIFF header.
    const auto goodIfd0 = dngcheck::readDirectory(goodFile, 8);
    const auto goodSub = dngcheck::readDirectory(goodFile, ReadBack::firstLong(goodIfd0, tag::SubIFDs));
    const auto rawOffsets = dngcheck::longs(goodSub.entries.at(tag::StripOffsets).data);
    // The cases below take strips 0, 3 and 4 from this list.
    ASSERT_EQ(rawOffsets.size(), 165u);

    using Edit = std::function<void(CameraDng&)>;
    // The directory is given as a pointer to member, so one helper serves IFD0, the SubIFD and the
    // EXIF directory. The inner ASSERT makes sure there was an entry to remove; otherwise the case
    // would run on an intact file.
    auto drop = [](auto member, uint16_t tag) -> Edit {
        return [member, tag](CameraDng& d) { ASSERT_TRUE(fixtures::removeEntry(d.*member, tag)); };
    };
    // Returns a reference into the copy being edited, so changes made through it end up in the
    // file.
    auto makerNote = [](CameraDng& d) -> Bytes& { return fixtures::findEntry(d.exif, 37500)->value; };
    auto resizeMakerNote = [&](size_t n) -> Edit {
        return [=](CameraDng& d) {
            makerNote(d).resize(n);
            // The count must follow the new length. Otherwise the case would test an entry at odds
            // with itself and not a MakerNote that is too short.
            fixtures::findEntry(d.exif, 37500)->count = uint32_t(n);
        };
    };
    using Patch = std::function<void(Bytes&)>;
    // Overwrites the first four bytes: two for the byte order and two for the magic number.
    auto header = [](std::vector<uint8_t> first) -> Patch {
        return [first](Bytes& b) { std::copy(first.begin(), first.end(), b.begin()); };
    };
    // Bytes 4 to 7 of a TIFF header hold the offset of IFD0. It is computed from the file's bytes
    // because one case depends on their number.
    auto ifd0At = [](std::function<uint32_t(const Bytes&)> offset) -> Patch {
        return [offset](Bytes& b) { fixtures::putU32(b, 4, offset(b)); };
    };
    // The steps apply in the order of the fields: edit, then truncateTo, then patch. A null
    // function or a length of 0 leaves that step out.
    struct Case {
        const char* what;
        Edit edit;
        size_t truncateTo = 0;
        Patch patch = nullptr;  // on the file's bytes
    };
    // The sizes of the cut files are chosen by what they lose. The raw codes alone take 10340960
    // bytes, so 10000000 cannot hold them, while 8 bytes leave the TIFF header and nothing it
    // points at.
    const std::vector<Case> cases = {
        {"raw strips cut off by the end of the file", nullptr, 10000000},
        {"EXIF directory cut off", nullptr, 3000},
        {"IFD0 cut off before Make's value", nullptr, 100},
        {"header only", nullptr, 8},
        {"byte order mark XXXX", nullptr, 0, header({'X', 'X', 'X', 'X'})},
        {"big-endian header", nullptr, 0, header({'M', 'M', 0, 42})},
        {"magic 43", nullptr, 0, header({'I', 'I', 43, 0})},
        {"IFD0 offset 0", nullptr, 0, ifd0At([](const Bytes&) { return 0u; })},
        {"IFD0 offset inside the header", nullptr, 0, ifd0At([](const Bytes&) { return 6u; })},
        {"IFD0 offset at the end of the file", nullptr, 0, ifd0At([](const Bytes& b) { return uint32_t(b.size() - 1); })},
        {"IFD0 offset past the end of the file", nullptr, 0, ifd0At([](const Bytes&) { return 0xFFFFFFF0u; })},
        {"no SubIFDs", drop(&CameraDng::ifd0, tag::SubIFDs)},
        {"no ExifIFD", drop(&CameraDng::ifd0, tag::ExifIFD)},
        {"no MakerNote", drop(&CameraDng::exif, tag::MakerNote)},
        {"no LinearizationTable", drop(&CameraDng::subIfd, 50712)},
        {"no raw StripOffsets", drop(&CameraDng::subIfd, tag::StripOffsets)},
        {"no preview StripByteCounts", drop(&CameraDng::ifd0, tag::StripByteCounts)},
        {"no ImageWidth", drop(&CameraDng::subIfd, tag::ImageWidth)},
        {"MakerNote of 93 bytes", resizeMakerNote(93)},
        {"0x0313 value outside the MakerNote",
         [&](CameraDng& d) { fixtures::putU32(makerNote(d), fixtures::kMakerNote0313Field, 0xFFFFFFF8); }},
        {"0x0311 value running past the MakerNote's end",
         [&](CameraDng& d) {
             // The value starts inside the MakerNote, with 4 bytes left before its end, so
             // checking the start alone would let it through.
             fixtures::putU32(makerNote(d), fixtures::kMakerNote0311Field, uint32_t(makerNote(d).size() - 4));
         }},
        {"table of 255 entries",
         [](CameraDng& d) {
             // 255 SHORT values are 510 bytes. Length and count agree, which leaves the size of
             // the table as the only fault.
             auto& t = *fixtures::findEntry(d.subIfd, 50712);
             t.value.resize(510);
             t.count = 255;
         }},
        {"table stored as LONG", [](CameraDng& d) {
             // The numbers are those of a proper table, up to 255 x 255 / 4 = 16256; only the
             // field type is wrong.
             std::vector<uint32_t> table(256);
             for (uint32_t i = 0; i < 256; ++i) table[i] = i * i / 4;
             fixtures::setEntry(d.subIfd, fixtures::longEntry(50712, table));
         }},
        {"preview strips one byte short", [](CameraDng& d) {
             // Only the last strip shrinks, so the fault shows in the sum of the strips alone.
             auto counts = d.previewStripBytes;
             counts.back() -= 1;
             fixtures::setEntry(d.ifd0, fixtures::longEntry(tag::StripByteCounts, counts));
         }},
        {"raw length not width x height",
         [](CameraDng& d) { fixtures::setEntry(d.subIfd, fixtures::longEntry(tag::ImageLength, {2637})); }},
        {"raw strip far longer than the file", [&](CameraDng& d) {
             // The numbers agree among themselves: 40000 x 50000 = 2000000000, the strip's length.
             // Only a comparison with the file's size can refuse this case, and it has to come
             // before any buffer of that size is made.
             fixtures::setEntry(d.subIfd, fixtures::longEntry(tag::ImageWidth, {40000}));
             fixtures::setEntry(d.subIfd, fixtures::longEntry(tag::ImageLength, {50000}));
             fixtures::setEntry(d.subIfd, fixtures::longEntry(tag::StripByteCounts, {2000000000}));
             auto e = fixtures::longEntry(tag::StripOffsets, {rawOffsets[0]});
             // Set where the entry's value is an offset chosen by the test, as for StripOffsets
             // and ExifIFD here; plain widths, lengths and counts do without it.
             e.fixedValue = true;
             fixtures::setEntry(d.subIfd, e);
         }},
        {"width 0", [](CameraDng& d) { fixtures::setEntry(d.subIfd, fixtures::longEntry(tag::ImageWidth, {0})); }},
        {"raw strips out of order", [&](CameraDng& d) {
             // Each offset still points at a strip within the file, so a check of the bounds
             // passes and only the order gives the damage away.
             auto offsets = rawOffsets;
             std::swap(offsets[3], offsets[4]);
             auto e = fixtures::longEntry(tag::StripOffsets, offsets);
             e.fixedValue = true;
             fixtures::setEntry(d.subIfd, e);
         }},
        {"entry of type 0 in the EXIF directory", [](CameraDng& d) { fixtures::findEntry(d.exif, 34850)->type = 0; }},
        {"entry of type 12 (DOUBLE) in IFD0", [](CameraDng& d) { fixtures::findEntry(d.ifd0, 274)->type = 12; }},
        {"IFD0 value beyond the end of the file",
         [](CameraDng& d) { fixtures::findEntry(d.ifd0, 50721)->valueField = 0x7FFFFFF0; }},
        {"SubIFD value with a wrapping offset",
         [](CameraDng& d) { fixtures::findEntry(d.subIfd, 50712)->valueField = 0xFFFFFF00; }},
        {"EXIF directory outside the file", [](CameraDng& d) {
             auto e = fixtures::longEntry(tag::ExifIFD, {20000000});
             e.fixedValue = true;
             fixtures::setEntry(d.ifd0, e);
         }},
        {"absurd count", [](CameraDng& d) { fixtures::findEntry(d.exif, 33434)->count = 0x40000000; }},
    };
    // With the fixes switched on and messages shown, the output would tell if any correction had
    // started before the refusal.
    Options everything;
    everything.verbose = everything.lensFix = everything.sensorFix = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes;
        if (c.edit) {
            // A fresh copy for each case, so that the edits do not add up.
            CameraDng d = base;
            c.edit(d);
            bytes = fixtures::cameraDngBytes(d);
        } else {
            bytes = good;
        }
        // An empty file is refused with error 17 too, so a fixture that could not be built might
        // otherwise pass as the damage under test.
        ASSERT_FALSE(bytes.empty());
        // The cut precedes the patch, so an offset computed from the length refers to the file as
        // it is written.
        if (c.truncateTo) bytes.resize(c.truncateTo);
        if (c.patch) c.patch(bytes);
        writeInput(bytes);
        const Outcome r = repair(inDir(), "L1000001", inDir(), everything);
        EXPECT_EQ(r.result, 17);
        // "Reading DNG Image..." has no "Done" after it: the refusal falls within the reading
        // step, before any fix or writing begins.
        EXPECT_EQ(r.out, std::string("Reading DNG Image...") + kDamaged);
        EXPECT_EQ(folderNames(in), (std::vector<std::string>{"L1000001.DNG"}));
        // Compared as a plain truth value, so a failure prints the note and not the contents of
        // two large files.
        EXPECT_TRUE(fileBytes(input()) == bytes) << "the input changed";
    }
}

TEST_F(RepairTest, MissingAndEmptyFilesAreRefusedAsDamaged) {
    // Nothing has been written yet, so the input does not exist in this first run.
    Outcome r = run();
    EXPECT_EQ(r.result, 17);
    EXPECT_EQ(r.out, kDamaged);
    writeInput(Bytes{});
    r = run();
    EXPECT_EQ(r.result, 17);
    EXPECT_EQ(r.out, kDamaged);
    EXPECT_TRUE(folderNames(out).empty());
}

TEST_F(RepairTest, AFailedWriteIsReportedAndTheInputStays) {
    AMBERTIDE_SKIP_ON_WINDOWS("expects the POSIX system's words for the failure; Windows words it its own way");
    writeInput();
    // The folder is named but not made, and the repair does not create it.
    const std::string missing = (tmp / "missing" / "").string();
    const Outcome r = repair(inDir(), "L1000001", missing);
    EXPECT_EQ(r.result, 20);
    // Unlike errors 17 and 19 this one is printed once, with the system's reason at the end.
    EXPECT_EQ(r.out, "L1000001.DNG: Error #0020: Unable to write DNG file: " + missing +
                         "L1000001.DNG: No such file or directory.\n");
    EXPECT_EQ(fileBytes(input()), defaultCameraDng());
    EXPECT_EQ(folderNames(in), (std::vector<std::string>{"L1000001.DNG"}));
}

TEST_F(RepairTest, TestModePaintsThePixelLineWhite) {
    writeInput();
    // Column 1000, rows 10 to 20 of the RAW frame: column 976, rows 4 to 19 here.
    writeSensdb(sensdbText({1000, 10, 1000, 20}, 0, 0));
    Options o;
    // markOnly only selects what is done with the listed pixels; sensorFix has to be on for the
    // list to be used.
    o.sensorFix = true;
    o.markOnly = true;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, 0);
    // The pixel list is usable and gives no message. The level count of 0 causes the one line
    // about dark field values.
    EXPECT_EQ(r.out, kNoDarkValues);
    ReadBack after;
    readBack(output(), after);
    ASSERT_TRUE(after.ok);
    const Bytes codes = after.rawCodes();
    ASSERT_EQ(codes.size(), size_t(3920) * 2638);
    // The window reaches beyond the line on each side, two columns left and right and four rows
    // above and below, so a mark that is too wide or too long is caught as well.
    for (int row = 0; row < 24; ++row)
        for (int col = 974; col <= 978; ++col) {
            // The listed start row 10 becomes row 4, while the listed end row 20 is the first one
            // left alone.
            const bool marked = col == 976 && row >= 4 && row < 20;
            EXPECT_EQ(codes[size_t(row) * 3920 + size_t(col)], marked ? 255 : fixtures::defaultRawCode(row, col))
                << col << "," << row;
        }
    // Tag 316 is HostComputer, where the repair leaves its dark field marker.
    EXPECT_EQ(after.ifd0.entries.count(316), 0u) << "no dark field fix, no marker";
}

// A corrected value is encoded as the integer square root of 4 x value, even
// where that is not the code whose table value it equals.
TEST_F(RepairTest, CorrectedPixelsTakeTheSquareRootCode) {
    fixtures::CameraDngValues v;
    // Codes 200 and 202 stand for 200 x 200 / 4 = 10000 and 202 x 202 / 4 = 10201. Code 50 is only
    // 625, far from both, so a pixel left uncorrected cannot be mistaken for a corrected one.
    v.rawCode = [](int row, int col) -> uint8_t {
        if (col == 974) return 200;  // 10000
        if (col == 976) return 50;   // the defective column
        if (col == 978) return 202;  // 10201
        return fixtures::defaultRawCode(row, col);
    };
    writeInput(fixtures::cameraDngBytes(fixtures::makeCameraDng(v)));
    writeSensdb(sensdbText({1000, 10, 1000, 20}, 0, 0));
    Options o;
    o.sensorFix = true;
    ASSERT_EQ(run(o).result, 0);
    ReadBack after;
    readBack(output(), after);
    ASSERT_TRUE(after.ok);
    const Bytes codes = after.rawCodes();
    ASSERT_EQ(codes.size(), size_t(3920) * 2638);
    // Rows of the column's parity take the mean of the pixels two columns
    // away: (10000 + 10201) / 2 = 10100, the table value of code 201, whose
    // square-root code is 200.
    for (int row = 4; row < 20; row += 2) EXPECT_EQ(codes[size_t(row) * 3920 + 976], 200) << row;
    // Row 20 is the first one after the segment and must keep the defective code.
    EXPECT_EQ(codes[size_t(20) * 3920 + 976], 50) << "below the segment";
}

// The repair's dark field fix turns camera codes into new codes through a
// table per drop, and works the pixel-line fix on the columns around its
// segments only. Its codes are those of the whole linear image: the camera's
// codes made linear, the pixel-line fix and the dark field fix on that
// image, every pixel encoded again. Drops negative, zero, fractional, beyond
// the 14-bit range and beyond the limit of any drop, with segments at both
// borders, neighbouring ones and one beside a column of large drops, on one
// and several threads.
TEST_F(RepairTest, TheCodeTablesGiveTheCodesOfTheLinearImage) {
    fixtures::CameraDngValues v;
    v.iso = 320;  // the levels count twice
    // The term modulo 17 breaks up the regular pattern, so neighbouring rows and columns are not
    // mere shifts of each other.
    v.rawCode = [](int row, int col) { return static_cast<uint8_t>((row * 131 + col * 7 + (row * col) % 17) & 0xFF); };
    const Bytes input = fixtures::cameraDngBytes(fixtures::makeCameraDng(v));
    // Raw frame columns: a DNG column x takes level x + 23 and segment column
    // x + 24; rows are listed 6 further down.
    const std::vector<int> lines = {24, 16, 24, 300, 25, 6, 25, 40, 28, 100, 28, 2000,
                                    1030, 50, 1030, 2638, 3943, 0, 3943, 700};
    // Doubled for ISO 320, 9000.5 becomes 18001 and passes the 14-bit maximum of 16383, while 0.25
    // becomes 0.5 and stays fractional.
    const float kinds[] = {0.0f, 1.0f, -1.5f, 0.25f, 2.75f, 9000.5f, -40000.0f, 70000.0f, -0.75f, 3.0f};
    std::vector<float> levels(3968);
    // Since 7 and 10 share no factor, stepping by 7 visits the kinds in turn, and x / 13 shifts
    // the pattern so that the neighbours of a kind vary across the image.
    for (size_t x = 0; x < levels.size(); ++x) levels[x] = kinds[(x * 7 + x / 13) % 10];
    writeSensdb(fixtures::sensorSection(fixtures::kDngSerialNumber, lines, static_cast<int>(levels.size()),
                                        [&levels](int x) { return std::to_string(levels[size_t(x)]); }));

    // The leading :: picks the program's own type; the plain name means the fixture's because of
    // the using line at the top.
    Expected<::CameraDng> camera = readCameraDngBytes(ByteBuffer(input.begin(), input.end()), "L1000001.DNG");
    ASSERT_TRUE(camera);
    // One linear sample per code. The view below refers to this buffer, so both fixes change it in
    // place and encodeRange reads their result from it.
    SampleBuffer linear(camera->codes.size());
    lineariseRange(*camera, linear.data(), 0, linear.size());
    const ImageView view = ImageView::of(linear, int(camera->width), int(camera->height));
    // Five segments of four numbers. Columns 24 and 3943 are the image's first and last, 0 and
    // 3919, and column 25 is a direct neighbour of the first. Listed row 0 lies above the image's
    // first row, so that start has to be clipped.
    std::vector<uint16_t> segmentList(lines.begin(), lines.end());
    // The order matters: the pixel line is mended from uncorrected neighbours, then the dark field
    // is taken off, and the codes are made once at the end.
    ASSERT_TRUE(fixPixelLine(view, FrameKind::CameraDng, segmentList, false));
    // The seed is made from the camera number and the file name without its extension. It has to
    // match the repair's own, or the dither would differ and so would the codes.
    ASSERT_TRUE(DarkFieldFix(Dither::seedFor(fixtures::kDngSerialNumber, "L1000001"))
                    .apply(view, FrameKind::CameraDng, levels, v.iso, false));
    // The copy supplies the right size; encodeRange then covers the whole range.
    ByteBuffer expected = camera->codes;
    encodeRange(linear.data(), camera->table, expected, 0, linear.size());

    // The expected codes were worked out once without regard to threads, so sharing out the rows
    // must not influence the dither or the columns next to a segment.
    for (unsigned threads : {1u, 3u, 8u}) {
        writeInput(input);
        Options o;
        o.sensorFix = true;
        o.threads = threads;
        Bytes codes;
        repairedCodes(o, codes);
        ASSERT_EQ(codes.size(), expected.size());
        // Differences are counted so that a failure gives one figure per thread count.
        size_t differing = 0;
        for (size_t i = 0; i < codes.size(); ++i) differing += codes[i] != expected[i];
        EXPECT_EQ(differing, 0u) << threads << " threads";
    }
}

TEST_F(RepairTest, ThePixelLineIsRepairedWithProgressText) {
    writeInput();
    writeSensdb(sensdbText({1000, 10, 1000, 20}, 0, 0));
    Options o;
    o.sensorFix = true;
    o.verbose = true;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, 0);
    // The missing dark field values are reported between the pixel fix and the writing, and do not
    // stop either.
    EXPECT_EQ(r.out, std::string("Reading DNG Image...Done\nFixing pixel errors...Done!\n") + kNoDarkValues +
                         "Writing DNG header...Done!\nWriting image data...Done!\n");
}

TEST_F(RepairTest, SensorMessagesWithoutUsableValues) {
    AMBERTIDE_SKIP_ON_WINDOWS("expects folders ending with '/'; on Windows the program's folder ends with '\\'");
    writeInput();
    Options o;
    o.sensorFix = true;
    // No database at all: error 14, the rest of the repair goes on.
    Outcome r = run(o);
    // A missing database is only reported: the result stays 0.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "Error #0014: No Sensor database found.\nsensdb.ini was looked for in " +
                         programDir.string() + "/; -sd on a dark frame makes it.\n");
    EXPECT_TRUE(fs::exists(output()));

    // A pixel-line list that is not whole segments.
    writeSensdb(sensdbText({1000, 10, 1000}, 0, 0));
    // Three numbers do not make up a segment of four, so the values count as unusable. An empty
    // list is treated differently and gives "No pixel lines listed" instead.
    r = run(o);
    EXPECT_EQ(r.out, kNoPixelValues + kNoDarkValues);

    // -sd: no dark field values can be made from a DNG; the file is written,
    // and the calibration counts as refused.
    fs::remove(output());
    // sensorFix is still on and the faulty sensdb.ini still in place, so the earlier messages
    // return with the refusal between them.
    o.darkFieldCreate = true;
    r = run(o);
    EXPECT_EQ(r.result, 18);
    EXPECT_EQ(r.out, kNoPixelValues + "Error #0018: Darkfield estimation not possible from DNG file.\n" +
                         kNoDarkValues);
    // The output of the earlier run was removed, so this file was written by the run that returned
    // 18.
    EXPECT_TRUE(fs::exists(output()));
}

TEST_F(RepairTest, TheDarkFieldIsCorrectedOnceAndMarked) {
    writeInput();
    // No pixel lines and one level of 40 for each of the 3968 columns, so any change in the codes
    // comes from the dark field alone.
    writeSensdb(sensdbText({}, 3968, 40.0));
    Options o;
    o.sensorFix = true;
    o.verbose = true;
    Outcome r = run(o);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.out.find("Fixing sensor dark field...Done!\n"), std::string::npos) << r.out;
    ReadBack first;
    readBack(output(), first);
    ASSERT_TRUE(first.ok);
    // An ASCII value includes its closing NUL.
    EXPECT_EQ(first.ifd0.entries.at(316).data, (Bytes{'a', 'm', 'b', 'e', 'r', 't', 'i', 'd', 'e', 0}));
    const Bytes once = first.rawCodes();
    ASSERT_EQ(once.size(), size_t(3920) * 2638);
    const Bytes& camera = defaultCameraDng();
    // The raw data closes the camera's file, so its start is found from the end. This would not
    // hold for a repaired file, where digests follow the codes.
    const size_t rawAt = camera.size() - once.size();
    size_t darker = 0;
    for (size_t i = 0; i < once.size(); ++i) {
        // A positive level can only darken: code 200 is 10000, less 40 is 9960, and the root of 4
        // x 9960 = 39840 rounds down to 199. Equality is allowed because code 0 cannot go lower.
        ASSERT_LE(once[i], camera[rawAt + i]) << i;
        darker += once[i] < camera[rawAt + i];
    }
    EXPECT_GT(darker, once.size() / 2);

    // The repaired file again: the marker skips the dark field fix and its
    // messages, and nothing else changes the picture.
    testsupport::TempDir second;
    // The repaired file is now the input, and the result goes to a third folder.
    const Outcome again = repair(outDir(), "L1000001", second.dir(), o, (programDir / "").string());
    EXPECT_EQ(again.result, 0);
    // Neither the text of the fix nor a message about missing values appears, although the
    // database still has the levels.
    EXPECT_EQ(again.out, "Reading DNG Image...Done\nNo pixel lines listed for camera No.3104567.\n"
                         "Writing DNG header...Done!\nWriting image data...Done!\n");
    ReadBack twice;
    readBack(second.path() / "L1000001.DNG", twice);
    ASSERT_TRUE(twice.ok);
    const Bytes codes = twice.rawCodes();
    ASSERT_EQ(codes.size(), once.size());
    // Without the marker the level would be taken off a second time and the codes would be darker
    // again.
    EXPECT_TRUE(codes == once);
}

TEST_F(RepairTest, AFileWithTheMarkerGetsNoDarkFieldMessage) {
    fixtures::CameraDngValues v;
    // The marker stands inside a longer text here, so it has to be searched for and not compared
    // with the whole value.
    v.hostComputer = "Workstation / ambertide 1.20";
    writeInput(fixtures::cameraDngBytes(fixtures::makeCameraDng(v)));
    writeSensdb(sensdbText({}, 0, 0));  // camera listed without values
    Options o;
    o.sensorFix = true;
    const Outcome r = run(o);
    EXPECT_EQ(r.result, 0);
    // Without the marker, the line about missing dark field values would follow this one.
    EXPECT_EQ(r.out, "No pixel lines listed for camera No.3104567.\n");
}

TEST_F(RepairTest, TheDarkFieldFixNeedsTheISOValue) {
    CameraDng d = fixtures::makeCameraDng();
    // The levels are scaled by the ISO value, so with the entry gone there is no telling how much
    // to take off.
    ASSERT_TRUE(fixtures::removeEntry(d.exif, tag::ISOSpeedRatings));
    const Bytes bytes = fixtures::cameraDngBytes(d);
    writeInput(bytes);
    // Without a dark field fix to make the file is repaired as usual.
    EXPECT_EQ(run().result, 0);
    fs::remove(output());

    // Usable levels make the dark field fix due, which turns the missing ISO entry into an error.
    writeSensdb(sensdbText({}, 3968, 40.0));
    Options o;
    o.sensorFix = true;
    const Outcome r = repair(inDir(), "L1000001", inDir(), o, (programDir / "").string());
    EXPECT_EQ(r.result, 17);
    // The message about pixel lines comes first: the refusal happens during the sensor
    // corrections, later than for the damaged files above, yet still before anything is written.
    EXPECT_EQ(r.out, "No pixel lines listed for camera No.3104567.\n" + std::string(kDamaged));
    // Repaired in place, so the camera's only copy would be lost if writing had begun.
    EXPECT_EQ(fileBytes(input()), bytes);
    EXPECT_EQ(folderNames(in), (std::vector<std::string>{"L1000001.DNG"}));
}

}  // namespace
