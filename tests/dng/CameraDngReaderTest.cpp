// Reading directories of an existing DNG and decoding their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "dng/CameraDngReader.h"
#include "dng/DngLayout.h"
#include "dng/DngRepair.h"
#include "dng/DngWriter.h"
#include "dng/RepairCodes.h"
#include "io/RandomAccessInput.h"
#include "sensor/DarkFieldFix.h"
#include "tiff/TiffDirectory.h"
#include "testdata/CameraDng.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct RawEntry {
    uint16_t tag, type;
    uint32_t count;
    Bytes field;  // the 4 bytes of the value field
};

Bytes field32(uint32_t v) {
    Bytes b;
    put32(b, v);
    return b;
}

// A file of 8 header bytes, the directory at offset 8, then extra bytes.
Bytes fileWith(const std::vector<RawEntry>& entries, const Bytes& extra = {}) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    put16(b, uint16_t(entries.size()));
    for (const auto& e : entries) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, e.count);
        b.insert(b.end(), e.field.begin(), e.field.end());
    }
    put32(b, 0);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

class ReaderTest : public ::testing::Test {
protected:
    tiff::TiffDirectory dir;
};

TEST_F(ReaderTest, ReadsInlineOutOfLineAndEmptyValues) {
    // Out-of-line values follow the directory of 5 entries: 8 + 2 + 60 + 4 = 74.
    Bytes values(21, 'a');
    values[20] = 0;
    const Bytes rational = {0x2C, 1, 0, 0, 1, 0, 0, 0};
    values.push_back(0);  // pad byte
    values.insert(values.end(), rational.begin(), rational.end());
    const Bytes file = fileWith({{274, 3, 1, {0x01, 0x00, 0x7F, 0x7F}},
                                 {300, 7, 0, {9, 9, 9, 9}},
                                 {305, 2, 21, field32(74)},
                                 {282, 5, 1, field32(96)},
                                 {256, 4, 1, field32(3920)}},
                                values);
    const auto end = readDirectory(io::ByteReader(file), 8, dir);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 8u + 2 + 5 * 12);
    ASSERT_EQ(dir.size(), 5u);

    EXPECT_EQ(dir.entries().at(274).bytes, (Bytes{0x01, 0x00}));
    EXPECT_EQ(dir.entries().at(274).type, 3);
    EXPECT_EQ(dir.entries().at(274).count, 1u);
    EXPECT_EQ(dir.entries().at(274).bytes.size(), 2u);
    EXPECT_TRUE(dir.entries().at(300).bytes.empty());
    EXPECT_EQ(dir.entries().at(300).count, 0u);
    EXPECT_EQ(dir.entries().at(305).bytes, Bytes(values.begin(), values.begin() + 21));
    EXPECT_EQ(dir.entries().at(305).bytes.size(), 21u);
    EXPECT_EQ(dir.entries().at(305).count, 21u);
    EXPECT_EQ(dir.entries().at(282).bytes, rational);
    EXPECT_EQ(dir.entries().at(256).bytes, field32(3920));
}

TEST_F(ReaderTest, ReturnsTheOffsetAfterTheLastEntry) {
    std::vector<RawEntry> entries;
    for (uint16_t i = 0; i < 47; ++i) entries.push_back({uint16_t(254 + i), 4, 1, field32(i)});
    const auto end = readDirectory(io::ByteReader(fileWith(entries)), 8, dir);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, 574u);
    EXPECT_EQ(dir.size(), 47u);
}

TEST_F(ReaderTest, ARepeatedTagReplacesTheEarlierEntry) {
    const Bytes file = fileWith({{274, 3, 1, {1, 0, 0, 0}}, {274, 3, 1, {6, 0, 0, 0}}});
    ASSERT_TRUE(readDirectory(io::ByteReader(file), 8, dir));
    ASSERT_EQ(dir.size(), 1u);
    EXPECT_EQ(dir.entries().at(274).bytes, (Bytes{6, 0}));
}

// Each damaged directory is reported and no entry of unknown length or with
// unread bytes reaches the map; the entries before the damage stay.
TEST_F(ReaderTest, DamagedDirectoriesAreReportedNotRead) {
    const RawEntry good{256, 4, 1, field32(3920)};
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes cutOff = fileWith({good, good});
    cutOff.resize(8 + 2 + 12 + 6);
    const std::vector<Case> cases = {
        {"type 0", fileWith({good, {257, 0, 1, field32(1)}})},
        {"type 11 (FLOAT)", fileWith({good, {257, 11, 1, field32(1)}})},
        {"type 13 (IFD)", fileWith({good, {257, 13, 1, field32(1)}})},
        {"value beyond the end", fileWith({good, {257, 5, 1, field32(4000)}})},
        {"value running past the end", fileWith({good, {257, 2, 40, field32(30)}}, Bytes(20, 0))},
        {"offset that wraps", fileWith({good, {257, 5, 1, field32(0xFFFFFFFC)}})},
        {"absurd count", fileWith({good, {257, 10, 0xFFFFFFFF, field32(8)}})},
        {"directory cut off", cutOff},
        {"values larger than the file together",
         fileWith({good, {300, 7, 40, field32(8)}, {301, 7, 40, field32(8)}, {257, 7, 40, field32(8)}})},
        {"entry count beyond the end", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF}},
    };
    for (const auto& c : cases) {
        tiff::TiffDirectory d;
        EXPECT_FALSE(readDirectory(io::ByteReader(c.file), 8, d)) << c.what;
        EXPECT_FALSE(d.has(257)) << c.what;
        if (c.file.size() > 22) {
            EXPECT_TRUE(d.has(256)) << c.what;
        }
    }
    EXPECT_FALSE(readDirectory(io::ByteReader(fileWith({good})), 100000, dir)) << "directory outside the file";
}

TEST(ParseTest, DecodesLittleEndianValues) {
    EXPECT_EQ(tiff::decodeLongs(Bytes{0x2C, 0x01, 0, 0}, 1), (std::vector<uint32_t>{300}));
    EXPECT_EQ(tiff::decodeShorts(Bytes{0x02, 0x01}, 1), (std::vector<uint16_t>{258}));
    EXPECT_EQ(tiff::decodeSRationals(Bytes{0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, 1).at(0), (SRational{-2, 3}));
    const auto r = tiff::decodeSRationals(Bytes{0x92, 0xFF, 0xFF, 0xFF, 0xCF, 0, 0, 0}, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (SRational{-110, 207}));
    EXPECT_EQ(tiff::decodeLongs(Bytes{0, 0, 0, 0x80}, 1), (std::vector<uint32_t>{0x80000000u}));
}

TEST(ParseTest, DecodesOnlyTheValuesTheBytesHold) {
    EXPECT_EQ(tiff::decodeShorts(Bytes{1, 0, 2, 0, 3}, 3), (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(tiff::decodeLongs(Bytes{1, 0}, 1).empty());
    EXPECT_TRUE(tiff::decodeSRationals(Bytes(7, 0), 0xFFFFFFFF).empty());
    EXPECT_EQ(tiff::decodeLongs(Bytes(8, 0), 1).size(), 1u);
}

// The camera DNG fixture is what the repair expects: a camera-size file
// whose three directories read completely.
TEST(CameraDngFixtureTest, IsACameraSizeFileWithReadableDirectories) {
    const auto bytes = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    ASSERT_EQ(bytes.size(), fixtures::kCameraDngSize);
    const io::ByteReader file(bytes);
    DngTree dng;
    dng.subIfds.emplace_back();
    ASSERT_TRUE(readDirectory(file, 8, dng.ifd0));
    const uint32_t sub = tiff::decodeLongs(dng.ifd0.entries().at(330).bytes, 1).at(0);
    const uint32_t exif = tiff::decodeLongs(dng.ifd0.entries().at(34665).bytes, 1).at(0);
    ASSERT_TRUE(readDirectory(file, sub, dng.subIfds[0]));
    ASSERT_TRUE(readDirectory(file, exif, dng.exif));
    EXPECT_EQ(tiff::decodeLongs(dng.subIfds[0].entries().at(256).bytes, 1).at(0), 3920u);
    EXPECT_EQ(tiff::decodeLongs(dng.subIfds[0].entries().at(257).bytes, 1).at(0), 2638u);
    EXPECT_EQ(tiff::decodeShorts(dng.subIfds[0].entries().at(50712).bytes, 256).at(255), 16256);
    EXPECT_EQ(dng.subIfds[0].entries().at(273).count, 165u);

    // The raw strips hold the fixture's codes, row after row.
    const uint32_t rawAt = tiff::decodeLongs(dng.subIfds[0].entries().at(273).bytes, 1).at(0);
    EXPECT_EQ(rawAt + 3920u * 2638u, fixtures::kCameraDngSize);
    EXPECT_EQ(*file.u8(rawAt + 3920 * 100 + 7), fixtures::defaultRawCode(100, 7));

    const auto maker = readCameraMakerNote(dng.exif.entries().at(37500).bytes);
    ASSERT_TRUE(maker);
    EXPECT_EQ(maker->serialNumber, fixtures::kDngSerialNumber);
    EXPECT_EQ(maker->lensValue, 47u);
    EXPECT_EQ(maker->mn0311, (SRational{80000, 65536}));
    EXPECT_EQ(maker->mn0312, (SRational{100000, 65536}));
    EXPECT_EQ(maker->mn0313, (SRational{265082, 65536}));
}

// A camera DNG that shrinks while it is read is damaged (17), and is never
// repaired from what could be read.
TEST(CameraDngFixtureTest, AFileCutShortWhileItIsReadIsDamaged) {
    const testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeBytes(dir / "L1.DNG", fixtures::cameraDngBytes(fixtures::makeCameraDng())));
    io::InputFile file;
    ASSERT_TRUE(testsupport::openThenCut(dir / "L1.DNG", fixtures::kCameraDngSize - 1000, file));
    const Expected<CameraDng> cut = readCameraDng(file, "L1.DNG");
    ASSERT_FALSE(cut);
    EXPECT_EQ(errorNumber(cut.failure().code), 17);
    EXPECT_EQ(cut.failure().file, "L1.DNG");
    EXPECT_TRUE(readCameraDng(dir.dir(), "L1.DNG").failure().code == ErrorCode::DngDamaged);
}

// The codes a stream of the file gives, block after block (with a
// scheduler, each read ahead on its threads).
Expected<ByteBuffer> streamedCodes(const io::RandomAccessInput& input, const CameraDng& dng,
                                   Scheduler* scheduler = nullptr, CameraCodeStream::BlockWork work = nullptr) {
    CameraCodeStream stream(input, dng, "L1.DNG", scheduler);
    stream.setBlockWork(std::move(work));
    ByteBuffer codes;
    for (size_t first = 0; first < dng.height; first += stream.rowsPerBlock()) {
        const size_t count = std::min<size_t>(stream.rowsPerBlock(), dng.height - first);
        const Expected<const uint8_t*> rows = stream.rows(first, count);
        if (!rows) return rows.failure();
        codes.insert(codes.end(), *rows, *rows + count * dng.width);
    }
    return codes;
}

// Leaving the codes in the file reads what reading it whole does: the same
// directories and preview, and the stream gives the same codes. A file
// whose values lie beyond its first kilobytes is read whole, with the same
// result; a file the whole reading refuses is refused alike.
TEST(CameraDngFixtureTest, LeavingTheCodesInTheFileReadsWhatReadingItWholeDoes) {
    fixtures::CameraDng late = fixtures::makeCameraDng();
    fixtures::setEntry(late.ifd0, fixtures::dngAsciiEntry(270, std::string(150000, 'x')));
    const auto ordinary = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    const auto lateValues = fixtures::cameraDngBytes(late, fixtures::kCameraDngSize + 160000);
    ASSERT_FALSE(lateValues.empty());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool streamed;
    };
    const std::vector<Case> cases{
        {"camera's layout", ordinary, true},
        {"values beyond the start", lateValues, false},
        {"cut in its codes", {ordinary.begin(), ordinary.end() - 1000}, false},
        {"cut in its directories", {ordinary.begin(), ordinary.begin() + 600}, false},
        {"only a header", {ordinary.begin(), ordinary.begin() + 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const io::MemoryInput input(c.bytes.data(), c.bytes.size());
        const Expected<CameraDng> whole = readCameraDngBytes(ByteBuffer(c.bytes.begin(), c.bytes.end()), "L1.DNG");
        const Expected<CameraDng> left = readCameraDngLeavingCodes(input, "L1.DNG");
        ASSERT_EQ(bool(left), bool(whole));
        if (!whole) {
            EXPECT_EQ(left.failure().code, whole.failure().code);
            continue;
        }
        EXPECT_EQ(left->codesInFile, c.streamed);
        // The directories as they would be written, every entry's bytes.
        CameraCodeStream stream(input, *left, "L1.DNG");
        const DngTree tree = left->codesInFile ? treeWithStreamedCodes(*left, stream) : treeWithImages(*left);
        EXPECT_EQ(layOutDng(tree).head, layOutDng(treeWithImages(*whole)).head);
        EXPECT_EQ(left->preview, whole->preview);
        EXPECT_EQ(left->table, whole->table);
        Scheduler scheduler(2);
        for (Scheduler* threads : {static_cast<Scheduler*>(nullptr), &scheduler}) {
            const Expected<ByteBuffer> codes =
                left->codesInFile ? streamedCodes(input, *left, threads) : Expected<ByteBuffer>(left->codes);
            ASSERT_TRUE(codes);
            EXPECT_TRUE(*codes == whole->codes);
        }
        // Or read whole after all, for a step that changes them (with a
        // scheduler, in pieces on its threads).
        for (Scheduler* threads : {static_cast<Scheduler*>(nullptr), &scheduler}) {
            CameraDng loaded = *left;
            ASSERT_FALSE(readCodesWhole(input, loaded, "L1.DNG", threads));
            EXPECT_FALSE(loaded.codesInFile);
            EXPECT_TRUE(loaded.codes == whole->codes);
        }
    }
}

// The pixel-line and dark field fixes made on each block as the codes
// stream give the codes they give on the whole image: segments across a
// block's edges, ending or starting at one, at the image's first and last
// rows and columns, with and without the dark field's drops, repaired and
// marked.
TEST(CameraDngFixtureTest, CodesFixedAsTheyStreamAreTheCodesFixedWhole) {
    const auto bytes = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    const io::MemoryInput input(bytes.data(), bytes.size());
    const Expected<CameraDng> left = readCameraDngLeavingCodes(input, "L1.DNG");
    ASSERT_TRUE(left && left->codesInFile);
    const int width = int(left->width), height = int(left->height);
    const int block = int(CameraCodeStream(input, *left, "L1.DNG").rowsPerBlock());
    std::vector<float> levels(4000);
    for (size_t x = 0; x < levels.size(); ++x) levels[x] = float(x % 13) * 0.37f - 1.0f;
    const DitheredDrops drops(levels, FrameKind::CameraDng, width, 160);
    const uint64_t seed = 0x5eed;
    struct Case {
        const char* name;
        std::vector<PixelLineSegment> segments;
        bool markOnly;
    };
    const std::vector<Case> cases{
        {"none", {}, false},
        {"across blocks", {{101, 10, 2000}}, false},
        {"ending and starting at a block's edge", {{7, 0, block}, {300, block, 2 * block}, {301 + 4, block - 1, block + 1}}, false},
        {"first and last rows and columns", {{0, 0, height}, {width - 1, 0, height}, {width / 2, height - 1, height}}, false},
        {"marked", {{101, 10, 2000}}, true},
    };
    Scheduler scheduler(2);
    for (const Case& c : cases) {
        for (const bool withDrops : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withDrops ? ", with drops" : ""));
            ASSERT_TRUE(segmentsIndependent(c.segments));
            Expected<CameraDng> read = readCameraDngBytes(ByteBuffer(bytes.begin(), bytes.end()), "L1.DNG");
            ASSERT_TRUE(read);
            CameraDng& whole = *read;
            FixedLines fixed = fixPixelLines(whole, c.segments, height, c.markOnly);
            if (withDrops)
                CodesInTheMaking(whole, drops, seed, std::move(fixed), size_t(height), nullptr).finish();
            else
                encodeFixedLines(whole, fixed, size_t(height));
            const std::optional<DitheredDrops> streamedDrops =
                withDrops ? std::optional<DitheredDrops>(drops) : std::nullopt;
            for (Scheduler* threads : {static_cast<Scheduler*>(nullptr), &scheduler}) {
                const Expected<ByteBuffer> codes = streamedCodes(
                    input, *left, threads, CodesAsTheyPass(*left, c.segments, c.markOnly, streamedDrops, seed, threads));
                ASSERT_TRUE(codes);
                EXPECT_TRUE(*codes == whole.codes);
            }
        }
    }
}

// A file cut short after its start was read fails as its codes are
// streamed into the repaired file: 17, with its name, and no file is left;
// and as they are read whole.
TEST(CameraDngFixtureTest, AFileCutShortWhileItsCodesAreStreamedIsDamaged) {
    const testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::writeBytes(dir / "L1.DNG", fixtures::cameraDngBytes(fixtures::makeCameraDng())));
    io::InputFile file;
    ASSERT_TRUE(file.open((dir / "L1.DNG").string()));
    const Expected<CameraDng> dng = readCameraDngLeavingCodes(file, "L1.DNG");
    ASSERT_TRUE(dng);
    ASSERT_TRUE(dng->codesInFile);
    std::filesystem::resize_file(dir / "L1.DNG", fixtures::kCameraDngSize - 1000);
    Scheduler scheduler(2);
    CameraCodeStream stream(file, *dng, "L1.DNG", &scheduler);
    const auto failed = writeDng((dir / "L2.DNG").string(), treeWithStreamedCodes(*dng, stream), {});
    ASSERT_TRUE(failed && failed->input);
    EXPECT_EQ(errorNumber(failed->input->code), 17);
    EXPECT_EQ(failed->input->file, "L1.DNG");
    EXPECT_FALSE(std::filesystem::exists(dir / "L2.DNG"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
    CameraDng whole = *dng;
    const MaybeFailure unread = readCodesWhole(file, whole, "L1.DNG", &scheduler);
    ASSERT_TRUE(unread);
    EXPECT_EQ(errorNumber(unread->code), 17);
    EXPECT_EQ(unread->file, "L1.DNG");
}

TEST(MakerNoteTest, ShortNotesAndOutsideOffsetsAreRefused) {
    const auto note = fixtures::makeLeicaMakerNote({});
    ASSERT_TRUE(readCameraMakerNote(note));
    EXPECT_FALSE(readCameraMakerNote(Bytes(note.begin(), note.begin() + 93)));
    // A light value whose last byte is the note's last byte is still inside.
    for (size_t field : {fixtures::kMakerNote0311Field, fixtures::kMakerNote0312Field,
                         fixtures::kMakerNote0313Field}) {
        auto edge = note;
        fixtures::putU32(edge, field, uint32_t(note.size() - 8));
        EXPECT_TRUE(readCameraMakerNote(edge)) << field;
        for (uint32_t bad : {uint32_t(note.size() - 7), uint32_t(0xFFFFFFFC)}) {
            auto damaged = note;
            fixtures::putU32(damaged, field, bad);
            EXPECT_FALSE(readCameraMakerNote(damaged)) << field << " " << bad;
        }
    }
}

// With the user profile entry every later entry stands one place further
// on; the values are still those of tags 0x0303 and 0x0310 to 0x0313.
TEST(MakerNoteTest, TheValuesAreThoseOfTheirTagsWhereverTheyStand) {
    fixtures::CameraDngValues v;
    v.userProfile = true;
    v.lensValue = 0x54;
    v.mn0311 = {-7000, 65536};
    const auto maker = readCameraMakerNote(fixtures::makeLeicaMakerNote(v));
    ASSERT_TRUE(maker);
    EXPECT_EQ(maker->serialNumber, fixtures::kDngSerialNumber);
    EXPECT_EQ(maker->lensValue, 0x54u);
    EXPECT_EQ(maker->mn0311, (SRational{-7000, 65536}));
    EXPECT_EQ(maker->mn0312, (SRational{100000, 65536}));
    EXPECT_EQ(maker->mn0313, (SRational{265082, 65536}));

    // A note that lacks one of the five tags is refused.
    auto note = fixtures::makeLeicaMakerNote(v);
    note[10 + 12 * 4] = 0x19;  // 0x0310 becomes 0x0319
    EXPECT_FALSE(readCameraMakerNote(note));
}

// Every value of 0 to 65535 encoded once, over codes of 0 that a table of
// zeros maps to 0: each value but 0 differs from it and gets a new code
// (in three ranges, which meet inside the runs of equal codes).
TEST(CodeTest, CodesAreTheIntegerSquareRootOfFourTimesTheValue) {
    SampleBuffer linear(65536);
    for (uint32_t v = 0; v <= 65535; ++v) linear[v] = uint16_t(v);
    ByteBuffer codes(linear.size(), 0);
    const std::vector<uint16_t> zeros(256, 0);
    for (size_t begin : {size_t(0), size_t(20000), size_t(43690)})
        encodeRange(linear.data(), zeros, codes, begin, begin == 0 ? 20000 : begin == 20000 ? 43690 : 65536);
    for (uint32_t v = 0; v <= 65535; ++v) {
        const auto c = static_cast<uint32_t>(std::floor(std::sqrt(4.0 * v)));
        ASSERT_EQ(codes[v], std::min<uint32_t>(c, 255)) << v;
    }
    EXPECT_EQ(codes[16383], 255);
    EXPECT_EQ(codes[16256], 254);  // the table's value of code 255
    EXPECT_EQ(codes[0], 0);
}

// A row lowered by its drops gives each pixel the code of its camera code's
// value lowered by its drop, whether the codes are worked out (the camera's
// table, on each vector unit the processor has) or looked up (any other
// table, or no vector unit): every code against drops from the most
// negative to the largest a column can have, round-ups included, over a row
// whose width leaves pixels beyond any whole group of them.
TEST(CodeTest, ARowLoweredByItsDropsGetsTheCodesOfItsLoweredValues) {
    const std::vector<int32_t> kinds = {0,     1,     2,      3,      7,     64,    255,   4000, 16255,
                                        16256, 16300, 65534,  65535,  65536, -1,    -2,    -64,  -4000,
                                        -8128, -8129, -16383, -49152, -65535, -65536, 65537, 100};
    std::vector<int32_t> wholeDrops(101);
    for (size_t x = 0; x < wholeDrops.size(); ++x) wholeDrops[x] = kinds[(x * 5) % kinds.size()];
    std::vector<uint16_t> squares(256), other(256);
    for (uint32_t c = 0; c < 256; ++c) {
        squares[c] = static_cast<uint16_t>(c * c / 4);
        other[c] = static_cast<uint16_t>(c * 61 + (c % 3));
    }
    for (const auto unit : {core::VectorUnit::None, core::VectorUnit::Avx2, core::VectorUnit::Avx512})
    for (const auto* table : {&squares, &other}) {
        const DroppedCodes dropped(*table, wholeDrops, unit);
        for (uint32_t code = 0; code < 256; ++code) {
            std::vector<uint8_t> row(wholeDrops.size(), static_cast<uint8_t>(code)), roundUps(row.size());
            for (size_t x = 0; x < row.size(); ++x) roundUps[x] = static_cast<uint8_t>((x / 3 + code) % 2);
            dropped.encodeRow(row.data(), roundUps.data());
            for (size_t x = 0; x < row.size(); ++x) {
                const uint16_t lowered = loweredBy((*table)[code], wholeDrops[x] + roundUps[x]);
                ASSERT_EQ(row[x], codeOfCorrected(lowered, static_cast<uint8_t>(code), *table))
                    << "code " << code << ", drop " << wholeDrops[x] + roundUps[x]
                    << (table == &squares ? ", the camera's table" : ", another table") << ", vector unit "
                    << static_cast<int>(unit);
            }
        }
    }
}

}  // namespace
