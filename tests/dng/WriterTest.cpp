/*
 * These tests take an image record through createDNGTree, the layout and writeDNGTree, then read
 * the file back and compare it with the directories in memory. The layout tests check the offset
 * arithmetic without writing a file, while the failure tests check the return code, the printed
 * message and what is left in the folder. The tree has to be built before it is laid out or
 * written.
 */
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "DngExpect.h"
#include "DngFileCheck.h"
#include "dng/DNGlib.h"
#include "dng/LittleEndian.h"
#include "fixtures/TestSupport.h"
#include "input/ReadInputData.h"

namespace fs = std::filesystem;
using dngcheck::readDirectory;
using testsupport::TempDir;

namespace {

// A record with a small image, so that whole files can be checked quickly.
struct Small {
    // dng receives the address of record, so record is declared first and has to stay where it is.
    // The constructor body fills it only after dng has been built.
    ReadInputData record;
    DNGlib dng{&record, nullptr, nullptr};
    explicit Small(int width = 8, int height = 6) {
        dngexpect::fillRecord(record);
        record.width = width;
        record.height = height;
        // rawSize counts samples, not bytes. The default 8 by 6 image has 48 samples and takes 96
        // bytes in the file.
        record.rawSize = width * height;
        record.rawData.resize(size_t(record.rawSize));
        // The first samples are 0x0102, 0x0204 and so on, with two different bytes each in the
        // small images, so swapped bytes would show. In larger images the cast wraps from i = 254
        // on.
        for (size_t i = 0; i < record.rawData.size(); ++i) record.rawData[i] = uint16_t(0x0102 * (i + 1));
        // This is exactly the block that the layout reserves for a preview, so the writer has
        // nothing to fill up unless a test shortens it.
        record.preview.resize(230400);
        // 7 is odd, so the values repeat only after 256 bytes and a block shifted by fewer bytes
        // would not match.
        for (size_t i = 0; i < record.preview.size(); ++i) record.preview[i] = uint8_t(i * 7);
    }
};

// d must hold at least four bytes. The top byte is made unsigned before the shift, because a value
// of 0x80 or more would not fit a signed int when moved up by 24 bits.
uint32_t le32(const std::vector<uint8_t>& d) { return uint32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24); }

std::vector<uint8_t> readFile(const fs::path& p) {
    std::vector<uint8_t> bytes;
    // ASSERT cannot be used in a function that returns a value. A failed read is recorded here and
    // the bytes are returned as they are; expectWrittenFile stops at its own size check if there
    // are fewer than eight.
    EXPECT_TRUE(io::readWholeFile(p.string(), bytes)) << p;
    return bytes;
}

// The order of a directory_iterator is unspecified, so the callers compare with a single expected
// name.
std::vector<std::string> folderContents(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// The whole written file against the directories in memory.
void expectWrittenFile(const std::vector<uint8_t>& file, Small& s) {
    const io::ByteReader f(file);
    ASSERT_GE(file.size(), 8u);
    const std::vector<uint8_t> header(file.begin(), file.begin() + 8);
    // 49 49 announces little-endian data, 2A 00 is the TIFF magic number 42, and the last four
    // bytes place IFD0 at offset 8, where it is read next.
    EXPECT_EQ(header, (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00}));

    const auto ifd0 = readDirectory(f, 8);
    dngcheck::expectSameDirectory(f, ifd0, s.dng.ifd0, "IFD0");
    const auto exif = readDirectory(f, dngcheck::value(ifd0, 34665));
    dngcheck::expectSameDirectory(f, exif, s.dng.exifIfd, "EXIF");

    std::vector<uint8_t> rawBytes(s.record.rawData.size() * 2);
    le::encodeSamples16(s.record.rawData.data(), s.record.rawData.size(), rawBytes.data());
    // StripOffsets (273) in IFD0 leads to the raw samples only when there is no preview. With one,
    // it leads to the preview, and the SubIFD's own 273 leads to the raw samples.
    uint32_t rawAt = dngcheck::value(ifd0, 273);
    if (s.dng.withPreview) {
        const auto sub = readDirectory(f, dngcheck::value(ifd0, 330));
        dngcheck::expectSameDirectory(f, sub, s.dng.subIfd, "SubIFD");
        const uint32_t previewAt = dngcheck::value(ifd0, 273);
        rawAt = dngcheck::value(sub, 273);
        EXPECT_EQ(rawAt, previewAt + 230400);
        // If the range cannot be read, the comparison is made with an empty vector and fails as an
        // ordinary mismatch.
        EXPECT_EQ(f.bytes(previewAt, 230400).value_or(std::vector<uint8_t>{}), s.record.preview);
    }
    EXPECT_EQ(f.bytes(rawAt, rawBytes.size()).value_or(std::vector<uint8_t>{}), rawBytes);
    EXPECT_EQ(file.size(), rawAt + rawBytes.size()) << "the file ends with the raw samples";
}

}  // namespace

TEST(DngLayout, OffsetsWithoutPreview) {
    Small s(3968, 2646);
    s.dng.createDNGTree(false, false, 92, false, false, false);
    // The argument is the raw data's length in bytes, 2 * 3968 * 2646 = 20998656, and the result
    // is the size of the whole file.
    const int size = s.dng.DoFileLayout(2 * s.record.rawSize);
    // A directory takes 2 bytes for its count, 12 for each entry and 4 for the link to the next
    // one. With 47 entries IFD0 ends at 8 + 2 + 564 + 4 = 578, so one more or one fewer moves
    // every offset below.
    ASSERT_EQ(s.dng.ifd0.size(), 47u);
    // IFD0 spans 8 to 577; its first out-of-line value, Make, follows.
    EXPECT_EQ(s.dng.ifd0.at(271).offset, 578u);
    EXPECT_EQ(s.dng.ifd0.at(272).offset, 578u + 16);  // "Leica Camera AG" + NUL
    // A pointer is a LONG that fits inside its entry, so the layout puts the target into the tag's
    // data and not into its offset field.
    const uint32_t exifAt = le32(s.dng.ifd0.at(34665).data);
    const uint32_t rawAt = le32(s.dng.ifd0.at(273).data);
    EXPECT_EQ(s.dng.exifIfd.at(33434).offset, exifAt + 2 + 12 * 21 + 4) << "EXIF values follow their directory";
    EXPECT_EQ(uint32_t(size), rawAt + 20998656u);
    EXPECT_EQ(s.dng.ifd0.size(), 47u) << "the pointer tags were there before the layout";
}

TEST(DngLayout, OffsetsWithPreview) {
    Small s(3968, 2646);
    s.dng.createDNGTree(true, true, 92, false, false, false);
    const int size = s.dng.DoFileLayout(2 * s.record.rawSize);
    EXPECT_EQ(s.dng.ifd0.size(), 41u);
    // Three SHORTs need 6 bytes and cannot stay inside the entry. With 41 entries the directory
    // ends at 8 + 2 + 492 + 4 = 506.
    EXPECT_EQ(s.dng.ifd0.at(258).offset, 506u) << "BitsPerSample 8, 8, 8 is IFD0's first out-of-line value";
    const uint32_t sub = le32(s.dng.ifd0.at(330).data);
    EXPECT_EQ(s.dng.subIfd.at(282).offset, sub + 2 + 12 * 23 + 4);
    const uint32_t preview = le32(s.dng.ifd0.at(273).data);
    EXPECT_EQ(le32(s.dng.subIfd.at(273).data), preview + 230400);
    EXPECT_EQ(uint32_t(size), preview + 230400 + 20998656u);
}

TEST(DngLayout, OddValuesArePaddedToEvenOffsets) {
    DNGlib dng(nullptr, nullptr);
    const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    // The two pointer tags are added by hand so that the layout has none to add, which keeps the
    // directory at eight entries.
    dng.AddIFDTag(&dng.ifd0, 273, uint32_t{0});
    dng.AddIFDTag(&dng.ifd0, 34665, uint32_t{0});
    dng.AddIFDTag(&dng.ifd0, 300, seven, uint16_t{7}, 7u);                  // 7 bytes reserve 8
    dng.AddIFDTag(&dng.ifd0, 301, std::string("M8RAW Digital Camera"));    // 21 characters, byteLength 22
    dng.AddIFDTag(&dng.ifd0, 302, std::string("abcd"));                    // 5 -> 6
    dng.AddIFDTag(&dng.ifd0, 303, seven, uint16_t{1}, 4u);                  // exactly 4: inline
    dng.AddIFDTag(&dng.ifd0, 304, seven, uint16_t{1}, 5u);                  // 5: out of line, pad byte
    dng.AddIFDTag(&dng.ifd0, 305, uint32_t{9});
    dng.DoFileLayout(0);
    // This is 110. The values follow in tag order: 300 at 110, 301 at 118, 302 at 140 and 304 at
    // 146, with the end at 152.
    const uint32_t first = 8 + 2 + 12 * 8 + 4;
    EXPECT_EQ(dng.ifd0.at(300).offset, first);
    EXPECT_EQ(dng.ifd0.at(301).offset, first + 8);
    EXPECT_EQ(dng.ifd0.at(302).offset, first + 8 + 22);
    EXPECT_EQ(dng.ifd0.at(304).offset, first + 8 + 22 + 6);
    EXPECT_EQ(dng.ifd0.at(303).offset, 0u);

    // The eight filler bytes stand in for the file header. writeSingleTree appends to the buffer,
    // so an index into out equals a file offset.
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_EQ(dng.writeSingleTree(out, &dng.ifd0), 0);
    ASSERT_EQ(out.size(), first + 8 + 22 + 6 + 6);
    EXPECT_EQ(out[first + 7], 0) << "pad byte after the 7-byte value";
    EXPECT_EQ(out[first + 8 + 20], 0) << "the text's NUL";
    EXPECT_EQ(out[first + 8 + 21], 0) << "exactly one zero byte after the NUL";
    EXPECT_EQ(out[first + 8 + 22], 'a') << "the next value starts right after";
    EXPECT_EQ(out.back(), 0);
}

TEST(DngLayout, MissingPointerTagsAreAddedBeforeOffsetsAreCounted) {
    DNGlib dng(nullptr, nullptr);
    dng.withPreview = true;
    dng.AddIFDTag(&dng.ifd0, 271, std::string("Leica Camera AG"));
    dng.DoFileLayout(10);
    // Three entries join Make in IFD0. Each takes 12 bytes, so adding one after the offsets were
    // counted would let the directory run into Make's value.
    EXPECT_EQ(dng.ifd0.size(), 4u);
    EXPECT_EQ(dng.subIfd.size(), 1u);
    EXPECT_EQ(dng.ifd0.at(271).offset, 8u + 2 + 12 * 4 + 4);
}

TEST(DngWriter, WholeFileWithoutPreview) {
    TempDir dir;
    Small s;
    s.dng.createDNGTree(false, true, 92, false, false, false);
    EXPECT_EQ(s.dng.writeDNGTree(dir.dir()), 0);
    expectWrittenFile(readFile(dir / "L1000001.DNG"), s);
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"L1000001.DNG"}) << "no temporary file is left";
}

TEST(DngWriter, WholeFileWithPreview) {
    TempDir dir;
    Small s(10, 4);
    s.dng.createDNGTree(true, true, 92, false, true, true);
    EXPECT_EQ(s.dng.writeDNGTree(dir.dir()), 0);
    expectWrittenFile(readFile(dir / "L1000001.DNG"), s);
}

// A JPG without ExifVersion or MakerNote bytes gives entries of no bytes at
// all: an all-zero value field (no bytes are copied from an empty value).
TEST(DngWriter, EntriesWithoutBytesGetAZeroValueField) {
    TempDir dir;
    Small s;
    s.record.exif.exifVersion.clear();
    s.record.exif.makerNote.clear();
    s.dng.createDNGTree(false, false, 92, false, false, false);
    EXPECT_EQ(s.dng.writeDNGTree(dir.dir()), 0);
    const std::vector<uint8_t> file = readFile(dir / "L1000001.DNG");
    expectWrittenFile(file, s);
    const io::ByteReader f(file);
    const auto exif = readDirectory(f, dngcheck::value(readDirectory(f, 8), 34665));
    for (uint16_t tag : {36864, 37500}) {
        // An empty value still has its entry in the directory, with a count of 0.
        EXPECT_EQ(exif.entries.at(tag).count, 0u) << tag;
        EXPECT_EQ(exif.entries.at(tag).field, 0u) << tag;
    }
}

TEST(DngWriter, FormWithoutArgumentWritesBesideTheRaw) {
    TempDir dir;
    Small s;
    // The form without an argument takes its target folder from the record, so this has to be set
    // before the call.
    s.record.folder = dir.dir();
    s.dng.createDNGTree(false, false, 92, false, false, false);
    EXPECT_EQ(s.dng.writeDNGTree(), 0);
    EXPECT_TRUE(fs::exists(dir / "L1000001.DNG"));
}

TEST(DngWriter, VerboseProgress) {
    TempDir dir;
    Small s;
    s.dng.createDNGTree(false, false, 92, true, false, false);
    // The capture starts after createDNGTree, so the exact comparison covers only what writing
    // prints.
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.dng.writeDNGTree(dir.dir()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Writing DNG header...Done!\nWriting image data...Done!\n");
}

// The name is kept up to its last dot and DNG follows, so "a.b.RAW" keeps "a.b". Without a dot
// nothing of the name is kept and the file is called just DNG.
TEST(DngWriter, OutputNameReplacesTheExtension) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"L1000123.RAW", "L1000123.DNG"}, {"a.b.RAW", "a.b.DNG"}, {"L1000123.DNG", "L1000123.DNG"},
                 {"noext", "DNG"}};
    for (const auto& c : cases) {
        TempDir dir;
        Small s;
        s.dng.createDNGTree(false, false, 92, false, false, false);
        // 96 bytes is the full raw length of the 8 by 6 image at two bytes per sample. There is no
        // preview, so its pointer is null and its length 0.
        const std::vector<char> raw(96, 1);
        EXPECT_EQ(s.dng.writeDNGTree(dir.dir(), c.in, raw.data(), nullptr, 96, 0), 0);
        EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{c.out}) << c.in;
    }
}

TEST(DngWriter, RepairFormWritesTheBytesAsHandedOver) {
    // One-byte codes as the repair hands them, and a preview shorter than
    // the block the layout reserves: the block is filled up with zeros so
    // that the raw data stays where StripOffsets says.
    TempDir dir;
    Small s;
    s.dng.createDNGTree(true, false, 92, false, false, false);
    // One byte per sample makes 48 bytes, half of what the record's own samples would take. The
    // values run from 1 to 48, so the first and last byte show that the block is complete and in
    // place.
    std::vector<char> codes(48);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = char(i + 1);
    const std::vector<char> preview(1000, 9);
    EXPECT_EQ(s.dng.writeDNGTree(dir.dir(), "L1000001.DNG", codes.data(), preview.data(), 48, 1000), 0);
    const auto file = readFile(dir / "L1000001.DNG");
    const io::ByteReader f(file);
    const auto ifd0 = readDirectory(f, 8);
    const auto sub = readDirectory(f, dngcheck::value(ifd0, 330));
    const uint32_t previewAt = dngcheck::value(ifd0, 273), rawAt = dngcheck::value(sub, 273);
    EXPECT_EQ(file[previewAt + 999], 9);
    EXPECT_EQ(file[previewAt + 1000], 0);
    EXPECT_EQ(rawAt, previewAt + 230400);
    // The length handed over decides where the file ends, not the record's rawSize.
    EXPECT_EQ(file.size(), rawAt + 48u);
    EXPECT_EQ(file[rawAt], 1);
    EXPECT_EQ(file.back(), 48);
}

TEST(DngWriter, RecordBuffersShorterThanTheirLengthAreFilledWithZeros) {
    // The file keeps the size its directories declare, and nothing is read
    // beyond the record's buffers.
    TempDir dir;
    Small s;
    // Only the buffers shrink; rawSize still says 48 samples. The ten that are left fill 20 of the
    // 96 raw bytes, and the other 76 must be zeros.
    s.record.rawData.resize(10);
    s.record.preview.resize(5);
    s.dng.createDNGTree(true, false, 92, false, false, false);
    EXPECT_EQ(s.dng.writeDNGTree(dir.dir()), 0);
    const auto file = readFile(dir / "L1000001.DNG");
    const io::ByteReader f(file);
    const auto ifd0 = readDirectory(f, 8);
    const auto sub = readDirectory(f, dngcheck::value(ifd0, 330));
    const uint32_t previewAt = dngcheck::value(ifd0, 273), rawAt = dngcheck::value(sub, 273);
    ASSERT_EQ(file.size(), rawAt + 96u);
    EXPECT_EQ(file[previewAt + 4], s.record.preview[4]);
    EXPECT_EQ(std::count(file.begin() + previewAt + 5, file.begin() + rawAt, 0), 230400 - 5);
    // Sample 9 starts at byte 2 * 9 = 18. It is 0x0102 * 10 = 0x0A14, so its low byte 0x14 comes
    // first.
    EXPECT_EQ(file[rawAt + 18], uint8_t(s.record.rawData[9]));
    EXPECT_EQ(std::count(file.begin() + rawAt + 20, file.end(), 0), 96 - 20);
}

// expectWrittenFile builds its expected raw bytes with this same encoder, so the byte order is
// checked here against literal values.
TEST(DngWriter, SamplesGoOutLeastSignificantByteFirst) {
    const uint16_t samples[3] = {0x0102, 0xFFEE, 0x3FFF};
    uint8_t out[6];
    le::encodeSamples16(samples, 3, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0x02, 0x01, 0xEE, 0xFF, 0xFF, 0x3F}));
}

TEST(DngWriter, UnwritableTargetLeavesNothingBehind) {
    TempDir dir;
    testsupport::writeText(dir / "afile", "x");
    // The first target folder does not exist and the second is a regular file used as a folder.
    // The writer creates neither.
    const std::string targets[] = {dir.dir() + "missing/", dir.dir() + "afile/"};
    for (const auto& target : targets) {
        Small s;
        // Progress output is switched on, yet only the error line is expected: the failure has to
        // come before the first progress message.
        s.dng.createDNGTree(false, false, 92, true, false, false);
        testing::internal::CaptureStdout();
        EXPECT_EQ(s.dng.writeDNGTree(target), 20) << target;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "L1000001.DNG: Error #0020: Unable to write DNG file.\n");
    }
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"afile"});
}

TEST(DngWriter, FailureInTheMiddleKeepsTheOldFileAndLeavesNoPartialOne) {
    // A file size limit makes the writes fail part way through, as a full
    // disk would.
    TempDir dir;
    testsupport::writeText(dir / "L1000001.DNG", "earlier file");
    // 400 by 300 samples take 240000 bytes, well over the limit of 100000 set below. The default
    // small image would fit and nothing would fail.
    Small s(400, 300);
    s.dng.createDNGTree(false, false, 92, false, false, false);

    int result = 0;
    std::string out;
    {
        // The limit lives only in this block, so result and out are declared outside it and the
        // checks run once it is gone.
        testsupport::FileSizeLimit limit(100000);
        testing::internal::CaptureStdout();
        result = s.dng.writeDNGTree(dir.dir());
        out = testing::internal::GetCapturedStdout();
    }

    EXPECT_EQ(result, 20);
    EXPECT_EQ(out, "L1000001.DNG: Error #0020: Unable to write DNG file.\n");
    // The old text has to survive, so a write that fails must not touch the target itself, and the
    // folder listing shows that no temporary file remains either.
    EXPECT_EQ(testsupport::readText(dir / "L1000001.DNG"), "earlier file");
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"L1000001.DNG"});
}

// On success the new file takes over the existing name. The size check in expectWrittenFile also
// shows that nothing of the old text is left at the end.
TEST(DngWriter, ExistingFileIsReplaced) {
    TempDir dir;
    testsupport::writeText(dir / "L1000001.DNG", "earlier file");
    Small s;
    s.dng.createDNGTree(false, false, 92, false, false, false);
    EXPECT_EQ(s.dng.writeDNGTree(dir.dir()), 0);
    expectWrittenFile(readFile(dir / "L1000001.DNG"), s);
}
