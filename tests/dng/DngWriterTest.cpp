// The layout and the writer of DNG files, checked against the file on disk
// with the tests' own directory reader.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "DngExpect.h"
#include "DngFileCheck.h"
#include "core/M8Geometry.h"
#include "dng/DngBuilder.h"
#include "dng/DngLayout.h"
#include "dng/DngWriter.h"
#include "dng/RawTiles.h"
#include "support/TestSupport.h"
#include "support/TestThreads.h"

namespace fs = std::filesystem;
using dngcheck::readDirectory;
using testsupport::TempDir;

namespace {

// The raw image's two digests, which follow the image blocks.
constexpr size_t kDigestsBytes = 32;

// A record with a small image, so that whole files can be checked quickly.
struct Small {
    ImageRecord record;
    DngTree tree;
    explicit Small(int width = 8, int height = 6) {
        dngexpect::fillRecord(record);
        RawImage& image = record.image;
        image.width = width;
        image.height = height;
        image.samples.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < image.samples.size(); ++i) image.samples[i] = uint16_t(0x0102 * (i + 1));
        image.preview.resize(230400);
        for (size_t i = 0; i < image.preview.size(); ++i) image.preview[i] = uint8_t(i * 7);
    }
    void build(bool preview, bool blackLevelSet, bool altCalibration = false) {
        DngBuildOptions options;
        options.preview = preview;
        if (blackLevelSet) options.blackLevel = 92;
        options.altCalibration = altCalibration;
        tree = buildDngTree(record, options);
    }
    [[nodiscard]] DngLayout layout() const { return layOutDng(tree); }
};

bool writeFile(const std::string& path, const DngTree& tree, const DngWriteOptions& options = {}) {
    return !writeDng(path, tree, options).has_value();
}

// Writes the small file; laidOut, when given, receives the layout the file
// must follow.
bool writeSmall(const Small& s, const std::string& folder, DngLayout* laidOut = nullptr) {
    if (laidOut) *laidOut = s.layout();
    return writeFile(folder + "L1000001.DNG", s.tree);
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(io::readWholeFile(p.string(), bytes)) << p;
    return bytes;
}

std::vector<std::string> folderContents(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// The whole written file against the laid-out directories.
void expectWrittenFile(const std::vector<uint8_t>& file, const Small& s, const DngLayout& layout) {
    const io::ByteReader f(file);
    ASSERT_GE(file.size(), 8u);
    const std::vector<uint8_t> header(file.begin(), file.begin() + 8);
    EXPECT_EQ(header, (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00}));

    const auto ifd0 = readDirectory(f, 8);
    dngcheck::expectSameDirectory(f, ifd0, layout.tree.ifd0, "IFD0");
    const auto exif = readDirectory(f, dngcheck::value(ifd0, 34665));
    dngcheck::expectSameDirectory(f, exif, layout.tree.exif, "EXIF");

    std::vector<uint8_t> rawBytes;
    for (uint16_t v : s.record.image.samples) {
        rawBytes.push_back(uint8_t(v));
        rawBytes.push_back(uint8_t(v >> 8));
    }
    uint32_t rawAt = dngcheck::value(ifd0, 273);
    if (!layout.tree.subIfds.empty()) {
        const auto sub = readDirectory(f, dngcheck::value(ifd0, 330));
        dngcheck::expectSameDirectory(f, sub, layout.tree.subIfds.at(0), "SubIFD");
        const uint32_t previewAt = dngcheck::value(ifd0, 273);
        rawAt = dngcheck::value(sub, 273);
        EXPECT_EQ(rawAt, previewAt + 230400);
        EXPECT_EQ(f.bytes(previewAt, 230400).value_or(std::vector<uint8_t>{}), s.record.image.preview);
    }
    EXPECT_EQ(f.bytes(rawAt, rawBytes.size()).value_or(std::vector<uint8_t>{}), rawBytes);
    // The raw samples, then the raw image's two digests (at an even offset).
    const uint64_t digestsAt = rawAt + rawBytes.size() + rawBytes.size() % 2;
    EXPECT_EQ(file.size(), digestsAt + 32);
    EXPECT_EQ(ifd0.entries.at(51111).field, digestsAt);
    EXPECT_EQ(ifd0.entries.at(50781).field, digestsAt + 16);
    const auto& image = s.record.image;
    EXPECT_EQ(ifd0.entries.at(51111).data,
              dngcheck::rawImageDigestOf(rawBytes, uint32_t(image.width), uint32_t(image.height), 2));
    EXPECT_EQ(ifd0.entries.at(50781).data.size(), 16u);
    EXPECT_EQ(file.size(), layout.fileSize);
}

// The directory at offset of the laid-out head.
dngcheck::FileDirectory headDirectory(const DngLayout& layout, uint32_t at) {
    return readDirectory(io::ByteReader(layout.head), at);
}

}  // namespace

TEST(DngLayout, OffsetsWithoutPreview) {
    Small s(3968, 2646);
    s.build(false, false);
    const DngLayout layout = s.layout();
    // The builder's 47 entries and the room of the raw image's two digests.
    ASSERT_EQ(layout.tree.ifd0.size(), 49u);
    const auto ifd0 = headDirectory(layout, 8);
    // IFD0 spans 8 to 601; its first out-of-line value, Make, follows.
    EXPECT_EQ(ifd0.entries.at(271).field, 602u);
    EXPECT_EQ(ifd0.entries.at(272).field, 602u + 16);  // "Leica Camera AG" + NUL
    const uint32_t exifAt = dngcheck::value(ifd0, 34665);
    const uint32_t rawAt = dngcheck::value(ifd0, 273);
    EXPECT_EQ(headDirectory(layout, exifAt).entries.at(33434).field, exifAt + 2 + 12 * 22 + 4)
        << "EXIF values follow their directory";
    EXPECT_EQ(layout.fileSize, rawAt + 20998656u + 32) << "the digests follow the raw samples";
    EXPECT_EQ(layout.blockOffsets, std::vector<uint64_t>{rawAt});
    EXPECT_EQ(layout.head.size(), rawAt) << "the images follow the directories";
    EXPECT_EQ(s.tree.ifd0.size(), 47u) << "the pointer tags were there before the layout";
}

TEST(DngLayout, OffsetsWithPreview) {
    Small s(3968, 2646);
    s.build(true, true);
    const DngLayout layout = s.layout();
    EXPECT_EQ(layout.tree.ifd0.size(), 43u);  // the builder's 41 and the two digests
    const auto ifd0 = headDirectory(layout, 8);
    EXPECT_EQ(ifd0.entries.at(258).field, 530u) << "BitsPerSample 8, 8, 8 is IFD0's first out-of-line value";
    const uint32_t sub = dngcheck::value(ifd0, 330);
    const auto subDir = headDirectory(layout, sub);
    EXPECT_EQ(subDir.entries.at(282).field, sub + 2 + 12 * 23 + 4);
    const uint32_t preview = dngcheck::value(ifd0, 273);
    EXPECT_EQ(dngcheck::value(subDir, 273), preview + 230400);
    EXPECT_EQ(layout.blockOffsets, (std::vector<uint64_t>{preview, preview + 230400}));
    EXPECT_EQ(layout.fileSize, preview + 230400 + 20998656u + 32);
}

TEST(DngLayout, OddValuesArePaddedToEvenOffsets) {
    DngTree tree;
    const std::vector<uint8_t> seven{1, 2, 3, 4, 5, 6, 7};
    tree.ifd0.setLong(273, 0);
    tree.ifd0.setLong(34665, 0);
    ASSERT_TRUE(tree.ifd0.setRaw(300, 7, seven));                        // 7 bytes reserve 8
    tree.ifd0.setAscii(301, "M8RAW Digital Camera");                     // 21 characters reserve 22
    tree.ifd0.setAscii(302, "abcd");                                     // 5 -> 6
    ASSERT_TRUE(tree.ifd0.setRaw(303, 1, {1, 2, 3, 4}));                 // exactly 4: inline
    ASSERT_TRUE(tree.ifd0.setRaw(304, 1, {1, 2, 3, 4, 5}));              // 5: out of line, pad byte
    tree.ifd0.setLong(305, 9);
    const DngLayout layout = layOutDng(tree);  // an empty strip: StripByteCounts 0 is added
    const auto ifd0 = headDirectory(layout, 8);
    const uint32_t first = 8 + 2 + 12 * 9 + 4;
    EXPECT_EQ(ifd0.entries.at(300).field, first);
    EXPECT_EQ(ifd0.entries.at(301).field, first + 8);
    EXPECT_EQ(ifd0.entries.at(302).field, first + 8 + 22);
    EXPECT_EQ(ifd0.entries.at(304).field, first + 8 + 22 + 6);
    EXPECT_EQ(ifd0.entries.at(303).fieldBytes, (std::vector<uint8_t>{1, 2, 3, 4}));

    const std::vector<uint8_t>& out = layout.head;
    const uint32_t ifd0End = first + 8 + 22 + 6 + 6;
    EXPECT_EQ(dngcheck::value(ifd0, 34665), ifd0End) << "the EXIF directory follows IFD0's values";
    ASSERT_GE(out.size(), ifd0End);
    EXPECT_EQ(out[first + 7], 0) << "pad byte after the 7-byte value";
    EXPECT_EQ(out[first + 8 + 20], 0) << "the text's NUL";
    EXPECT_EQ(out[first + 8 + 21], 0) << "exactly one zero byte after the NUL";
    EXPECT_EQ(out[first + 8 + 22], 'a') << "the next value starts right after";
    EXPECT_EQ(out[ifd0End - 1], 0);
}

TEST(DngLayout, MissingPointerTagsAreAddedBeforeOffsetsAreCounted) {
    DngTree tree;
    tree.subIfds.emplace_back();
    tree.ifd0.setAscii(271, "Leica Camera AG");
    const DngLayout layout = layOutDng(tree);
    EXPECT_EQ(layout.tree.ifd0.size(), 5u) << "Make, the strip entries, SubIFDs and ExifIFD";
    EXPECT_EQ(layout.tree.subIfds.at(0).size(), 2u);
    EXPECT_EQ(headDirectory(layout, 8).entries.at(271).field, 8u + 2 + 12 * 5 + 4);
}

TEST(DngWriter, WholeFileWithoutPreview) {
    TempDir dir;
    Small s;
    s.build(false, true);
    DngLayout layout;
    EXPECT_TRUE(writeSmall(s, dir.dir(), &layout));
    expectWrittenFile(readFile(dir / "L1000001.DNG"), s, layout);
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"L1000001.DNG"}) << "no temporary file is left";
}

TEST(DngWriter, WholeFileWithPreview) {
    TempDir dir;
    Small s(10, 4);
    s.build(true, true, true);
    DngLayout layout;
    EXPECT_TRUE(writeSmall(s, dir.dir(), &layout));
    expectWrittenFile(readFile(dir / "L1000001.DNG"), s, layout);
}

// A JPG without ExifVersion or MakerNote bytes gives entries of no bytes at
// all: an all-zero value field (no bytes are copied from an empty value).
TEST(DngWriter, EntriesWithoutBytesGetAZeroValueField) {
    TempDir dir;
    Small s;
    s.record.exif.exifVersion.clear();
    s.record.exif.makerNote.clear();
    s.build(false, false);
    DngLayout layout;
    EXPECT_TRUE(writeSmall(s, dir.dir(), &layout));
    const std::vector<uint8_t> file = readFile(dir / "L1000001.DNG");
    expectWrittenFile(file, s, layout);
    const io::ByteReader f(file);
    const auto exif = readDirectory(f, dngcheck::value(readDirectory(f, 8), 34665));
    for (uint16_t tag : {uint16_t{36864}, uint16_t{37500}}) {
        EXPECT_EQ(exif.entries.at(tag).count, 0u) << tag;
        EXPECT_EQ(exif.entries.at(tag).field, 0u) << tag;
    }
}

TEST(DngWriter, RepairFormWritesTheBytesAsHandedOver) {
    // One-byte codes as the repair hands them, and a preview shorter than
    // the block the layout reserves: the block is filled up with zeros so
    // that the raw data stays where StripOffsets says.
    TempDir dir;
    Small s;
    s.build(true, false);
    std::vector<uint8_t> codes(48);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i + 1);
    const std::vector<uint8_t> preview(1000, 9);
    s.tree.ifd0.data = StripData{preview.data(), 1000, m8::kPreviewBytes, false, false};
    s.tree.subIfds.at(0).data = StripData{codes.data(), 48, 48, false, true};
    EXPECT_TRUE(writeFile(dir.dir() + "L1000001.DNG", s.tree));
    const auto file = readFile(dir / "L1000001.DNG");
    const io::ByteReader f(file);
    const auto ifd0 = readDirectory(f, 8);
    const auto sub = readDirectory(f, dngcheck::value(ifd0, 330));
    const uint32_t previewAt = dngcheck::value(ifd0, 273), rawAt = dngcheck::value(sub, 273);
    EXPECT_EQ(file[previewAt + 999], 9);
    EXPECT_EQ(file[previewAt + 1000], 0);
    EXPECT_EQ(rawAt, previewAt + 230400);
    EXPECT_EQ(file.size(), rawAt + 48u + kDigestsBytes);
    EXPECT_EQ(file[rawAt], 1);
    EXPECT_EQ(file[rawAt + 47], 48);
}

TEST(DngWriter, RecordBuffersShorterThanTheirLengthAreFilledWithZeros) {
    // The file keeps the size its directories declare, and nothing is read
    // beyond the record's buffers.
    TempDir dir;
    Small s;
    s.record.image.samples.resize(10);
    s.record.image.preview.resize(5);
    s.build(true, false);
    EXPECT_TRUE(writeSmall(s, dir.dir()));
    const auto file = readFile(dir / "L1000001.DNG");
    const io::ByteReader f(file);
    const auto ifd0 = readDirectory(f, 8);
    const auto sub = readDirectory(f, dngcheck::value(ifd0, 330));
    const uint32_t previewAt = dngcheck::value(ifd0, 273), rawAt = dngcheck::value(sub, 273);
    ASSERT_EQ(file.size(), rawAt + 96u + kDigestsBytes);
    EXPECT_EQ(file[previewAt + 4], s.record.image.preview[4]);
    EXPECT_EQ(std::count(file.begin() + previewAt + 5, file.begin() + rawAt, 0), 230400 - 5);
    EXPECT_EQ(file[rawAt + 18], uint8_t(s.record.image.samples[9]));
    EXPECT_EQ(std::count(file.begin() + rawAt + 20, file.begin() + rawAt + 96, 0), 96 - 20);
}

TEST(DngWriter, SamplesGoOutLeastSignificantByteFirst) {
    TempDir dir;
    Small s(3, 1);
    s.record.image.samples = {0x0102, 0xFFEE, 0x3FFF};
    s.build(false, false);
    DngLayout layout;
    EXPECT_TRUE(writeSmall(s, dir.dir(), &layout));
    const auto file = readFile(dir / "L1000001.DNG");
    ASSERT_EQ(file.size(), layout.blockOffsets.at(0) + 6 + kDigestsBytes);
    EXPECT_EQ(std::vector<uint8_t>(file.end() - 6 - kDigestsBytes, file.end() - kDigestsBytes),
              (std::vector<uint8_t>{0x02, 0x01, 0xEE, 0xFF, 0xFF, 0x3F}));
}

TEST(DngWriter, UnwritableTargetLeavesNothingBehind) {
    TempDir dir;
    testsupport::writeText(dir / "afile", "x");
    const std::string targets[] = {dir.dir() + "missing/", dir.dir() + "afile/"};
    for (const auto& target : targets) {
        Small s;
        s.build(false, false);
        EXPECT_FALSE(writeSmall(s, target)) << target;
    }
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"afile"});
}

TEST(DngWriter, FailureInTheMiddleKeepsTheOldFileAndLeavesNoPartialOne) {
    // A file size limit makes the writes fail part way through, as a full
    // disk would.
    TempDir dir;
    testsupport::writeText(dir / "L1000001.DNG", "earlier file");
    Small s(400, 300);
    s.build(false, false);
    bool written = true;
    AMBERTIDE_SKIP_ON_WINDOWS("a write that fails part way needs a file size limit (RLIMIT_FSIZE), "
                              "which Windows does not have");
    {
        testsupport::FileSizeLimit limit(100000);
        written = writeSmall(s, dir.dir());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(testsupport::readText(dir / "L1000001.DNG"), "earlier file");
    EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"L1000001.DNG"});
}

TEST(DngWriter, ExistingFileIsReplaced) {
    TempDir dir;
    testsupport::writeText(dir / "L1000001.DNG", "earlier file");
    Small s;
    s.build(false, false);
    DngLayout layout;
    EXPECT_TRUE(writeSmall(s, dir.dir(), &layout));
    expectWrittenFile(readFile(dir / "L1000001.DNG"), s, layout);
}

// The raw image in tiles: the strip entries give way to the tile entries,
// the tiles follow the preview one after another, and the file ends with
// the last. The frame of 40 x 37 takes two tiles of 32 across (the second
// reaches past the right edge) and three of 16 rows down (the last past the
// bottom).
// Samples spread over the whole 16-bit range with no pattern a prediction
// finds code in more bytes than they have: with compression asked for, the
// file is the one written without it, byte for byte, never a larger one.
TEST(DngWriter, AnImageTheTilesWouldEnlargeIsWrittenUncompressed) {
    Small s(40, 37);
    for (size_t i = 0; i < s.record.image.samples.size(); ++i)
        s.record.image.samples[i] = uint16_t((i * 2654435761u) >> 9);
    s.build(false, false);
    ImageDirectory tiled = s.tree.ifd0;
    const std::optional<RawTiles> tiles = compressRaw(std::get<StripData>(tiled.data), 40, 37, testsupport::threads(2));
    ASSERT_TRUE(tiles.has_value());
    ASSERT_GT(tiles->byteCount(), s.record.image.samples.size() * 2) << "the case needs tiles larger than the strip";
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.dir() + "plain.DNG", s.tree));
    ASSERT_TRUE(writeFile(dir.dir() + "z.DNG", s.tree, DngWriteOptions{true, testsupport::threads(2)}));
    EXPECT_EQ(readFile(dir / "z.DNG"), readFile(dir / "plain.DNG"));
}

TEST(DngWriter, TiledRawImageFollowsThePreviewTileAfterTile) {
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "with preview" : "without preview");
        Small s(40, 37);
        // Smooth rows, which the tiles code in fewer bytes than the strip
        // (else the file is written uncompressed).
        for (size_t i = 0; i < s.record.image.samples.size(); ++i)
            s.record.image.samples[i] = uint16_t(1000 + i % 40);
        s.build(preview, false);
        DngTree tiled = s.tree;
        ImageDirectory& rawImage = preview ? tiled.subIfds.at(0) : tiled.ifd0;
        const std::optional<RawTiles> tiles =
            compressRaw(std::get<StripData>(rawImage.data), 40, 37, testsupport::threads(2));
        ASSERT_TRUE(tiles.has_value());
        ASSERT_EQ(tiles->streams.size(), 6u);
        rawImage.data = *tiles;
        const DngLayout layout = layOutDng(tiled);
        TempDir dir;
        const std::string path = dir.dir() + "L1000001.DNG";
        ASSERT_TRUE(writeFile(path, s.tree, DngWriteOptions{true, testsupport::threads(2)}));

        const std::vector<uint8_t> file = readFile(path);
        const io::ByteReader f(file);
        const auto ifd0 = readDirectory(f, 8);
        dngcheck::expectSameDirectory(f, ifd0, layout.tree.ifd0, "IFD0");
        const auto raw = preview ? readDirectory(f, dngcheck::value(ifd0, 330)) : ifd0;
        for (const uint16_t strip : {uint16_t(273), uint16_t(278), uint16_t(279)})
            EXPECT_EQ(raw.entries.count(strip), 0u) << strip;
        EXPECT_EQ(dngcheck::firstUnsigned(raw, 259), 7u);
        EXPECT_EQ(dngcheck::firstUnsigned(raw, 322), 32u);
        EXPECT_EQ(dngcheck::firstUnsigned(raw, 323), 16u);
        EXPECT_EQ(dngcheck::firstUnsigned(raw, 258), 16u);
        if (preview) {
            EXPECT_EQ(dngcheck::firstUnsigned(ifd0, 259), 1u) << "the preview stays uncompressed";
        }

        const auto offsets = dngcheck::longs(raw.entries.at(324).data);
        const auto counts = dngcheck::longs(raw.entries.at(325).data);
        ASSERT_EQ(offsets.size(), 6u);
        ASSERT_EQ(counts.size(), 6u);
        uint64_t at = preview ? dngcheck::value(ifd0, 273) + 230400u : layout.head.size();
        EXPECT_EQ(layout.blockOffsets.back(), at);
        for (size_t t = 0; t < 6; ++t) {
            EXPECT_EQ(offsets[t], at) << t;
            EXPECT_EQ(counts[t], tiles->streams[t].size()) << t;
            EXPECT_EQ(f.bytes(offsets[t], counts[t]).value_or(std::vector<uint8_t>{}), tiles->streams[t]) << t;
            at += counts[t];
        }
        EXPECT_EQ(file.size(), at + at % 2 + kDigestsBytes);
        EXPECT_EQ(layout.fileSize, file.size());
    }
}

// A file of three images: IFD0's strip, a raw strip and a JPEG stream in two
// SubIFDs. Every directory reads back, SubIFDs points at both, and each
// block lies where its directory says, at its own length, in the list's
// order.
TEST(DngWriter, AnyNumberOfSubIfdsEachWithItsBlock) {
    const std::vector<uint8_t> thumb(300, 1), raw(64, 2), jpeg(77, 3);
    DngTree tree;
    tree.ifd0.setLong(254, 1);
    tree.ifd0.data = StripData{thumb.data(), thumb.size(), thumb.size(), false, false};
    tree.subIfds.emplace_back().setLong(254, 0);
    tree.subIfds.back().data = StripData{raw.data(), raw.size(), raw.size(), false, true};
    tree.subIfds.emplace_back().setLong(254, 1);
    tree.subIfds.back().data = JpegStream{jpeg.data(), jpeg.size()};
    tree.exif.setShort(34855, 160);
    const DngLayout layout = layOutDng(tree);

    TempDir dir;
    ASSERT_TRUE(writeFile(dir.dir() + "L1000001.DNG", tree));
    const std::vector<uint8_t> file = readFile(dir / "L1000001.DNG");
    EXPECT_EQ(file.size(), layout.fileSize);
    const io::ByteReader f(file);
    const auto ifd0 = readDirectory(f, 8);
    dngcheck::expectSameDirectory(f, ifd0, layout.tree.ifd0, "IFD0");
    const auto subAt = dngcheck::longs(ifd0.entries.at(330).data);
    ASSERT_EQ(subAt.size(), 2u);
    const std::vector<std::vector<uint8_t>> blocks{thumb, raw, jpeg};
    std::vector<uint64_t> blockAt{dngcheck::value(ifd0, 273)};
    for (size_t i = 0; i < 2; ++i) {
        const auto sub = readDirectory(f, subAt[i]);
        dngcheck::expectSameDirectory(f, sub, layout.tree.subIfds[i], "SubIFD");
        blockAt.push_back(dngcheck::value(sub, 273));
        EXPECT_EQ(dngcheck::value(sub, 279), blocks[i + 1].size());
    }
    EXPECT_EQ(dngcheck::firstUnsigned(readDirectory(f, subAt[1]), 259), 7u) << "a JPEG stream is Compression 7";
    EXPECT_EQ(blockAt, layout.blockOffsets);
    EXPECT_EQ(blockAt[1], blockAt[0] + 300);
    EXPECT_EQ(blockAt[2], blockAt[1] + 64);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.bytes(blockAt[i], blocks[i].size()).value_or(std::vector<uint8_t>{}), blocks[i]) << i;
    EXPECT_EQ(dngcheck::firstUnsigned(readDirectory(f, dngcheck::value(ifd0, 34665)), 34855), 160u);
}

namespace {

// The raw block of s's tree as a stream over its samples, blocks of
// rowsPerBlock rows; the block from failFrom on fails as a RAW file cut
// short does.
StreamedStrip streamOf(const Small& s, size_t rowsPerBlock, size_t failFrom = SIZE_MAX) {
    const RawImage& image = s.record.image;
    StreamedStrip strip{size_t(image.width), size_t(image.height), rowsPerBlock, {}, true};
    // Two blocks kept by the function and taken in turn: the rows stay valid
    // until the call after the next one, and not longer (that call
    // overwrites them).
    std::vector<uint16_t> blocks[2];
    size_t turn = 0;
    strip.rows = [&image, rowsPerBlock, failFrom, blocks, turn](size_t first, size_t count) mutable
        -> Expected<const uint16_t*> {
        if (count > rowsPerBlock || first >= failFrom) return Failure{ErrorCode::RawDamaged, "L1000001.RAW"};
        const auto* rows = image.samples.data() + first * size_t(image.width);
        turn ^= 1;
        blocks[turn].assign(rows, rows + count * size_t(image.width));
        return static_cast<const uint16_t*>(blocks[turn].data());
    };
    return strip;
}

ImageData& rawBlockOf(DngTree& tree) { return tree.subIfds.empty() ? tree.ifd0.data : tree.subIfds[0].data; }

}  // namespace

// A raw image streamed a block of rows at a time is written byte for byte as
// the same samples held whole, with and without a preview before it and
// with -z (which tiles blocks of whole rows of tiles as they come, and reads
// other blocks whole first); a stream whose input fails part way leaves no
// file and no partial one, keeps the file that was there and hands back the
// input's own failure.
TEST(DngWriter, AStreamedRawImageIsWrittenAsTheSameImageHeldWhole) {
    TempDir dir;
    for (const bool preview : {false, true})
        for (const bool compress : {false, true})
            for (const size_t rowsPerBlock : {16u, 10u}) {
                SCOPED_TRACE(std::string(preview ? "preview" : "no preview") + (compress ? ", -z" : "") +
                             ", blocks of " + std::to_string(rowsPerBlock));
                Small s(40, 37);
                s.build(preview, true);
                const DngWriteOptions options{compress, testsupport::threads(2)};
                ASSERT_TRUE(writeFile(dir.dir() + "whole.DNG", s.tree, options));
                DngTree streamed = s.tree;
                rawBlockOf(streamed) = streamOf(s, rowsPerBlock);
                ASSERT_TRUE(writeFile(dir.dir() + "streamed.DNG", streamed, options));
                EXPECT_EQ(readFile(dir / "streamed.DNG"), readFile(dir / "whole.DNG"));

                testsupport::writeText(dir / "L1000001.DNG", "earlier file");
                rawBlockOf(streamed) = streamOf(s, rowsPerBlock, 30);
                const auto failed = writeDng(dir.dir() + "L1000001.DNG", streamed, options);
                ASSERT_TRUE(failed.has_value());
                ASSERT_TRUE(failed->input.has_value());
                EXPECT_EQ(failed->input->code, ErrorCode::RawDamaged);
                EXPECT_EQ(failed->input->file, "L1000001.RAW");
                EXPECT_EQ(testsupport::readText(dir / "L1000001.DNG"), "earlier file");
                auto names = folderContents(dir.path());
                std::sort(names.begin(), names.end());
                EXPECT_EQ(names, (std::vector<std::string>{"L1000001.DNG", "streamed.DNG", "whole.DNG"}));
            }
}
