// The RAW image reader: crop, file size limit, dark frame and preview.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "testdata/M8Pair.h"
#include "support/TestSupport.h"
#include "input/ImageRecord.h"
#include "input/JpgExifReader.h"
#include "input/RawImageReader.h"

namespace fs = std::filesystem;
using fixtures::kRawFileBytes;
using fixtures::rawFileSampleIndex;
using testsupport::TempDir;

namespace {

constexpr int W = 3968, H = 2646;

// A folder with a JPG for every name the test uses.
struct Folder {
    TempDir dir;
    void jpg(const std::string& name) {
        ASSERT_TRUE(testsupport::writeBytes(dir / (name + ".JPG"), fixtures::makeJpeg(fixtures::ExifValues{})));
    }
    void raw(const std::string& name, const fixtures::RawSpec& setup) {
        jpg(name);
        ASSERT_TRUE(fixtures::writeRawFile(dir / (name + ".RAW"), setup));
    }
    void bia(const std::string& name, const fixtures::RawSpec& setup) {
        ASSERT_TRUE(fixtures::writeRawFile(dir / (name + ".BIA"), setup));
    }
    // The pair read as the conversion reads it: the failure's number, or 0.
    int load(RawImage& r, const std::string& name, bool useBia = false) {
        ImageRecord record = ImageRecord::named(dir.dir(), name);
        MaybeFailure failure = readJpgExif(record.folder, record.jpgName, record.exif);
        if (!failure) failure = readRawImage(record.folder, record.rawName, useBia ? record.biaName : "", r);
        return failure ? errorNumber(failure->code) : 0;
    }
};

fixtures::RawSpec byImage(fixtures::ImageFill fill) {
    fixtures::RawSpec setup;
    setup.image = std::move(fill);
    return setup;
}

fixtures::RawSpec byFileSample(fixtures::FileSampleFill fill, uint64_t bytes = kRawFileBytes) {
    fixtures::RawSpec setup;
    setup.fileSamples = std::move(fill);
    setup.fileBytes = bytes;
    return setup;
}

uint16_t at(const RawImage& r, int row, int col) { return r.samples[size_t(row) * W + size_t(col)]; }

// The grey byte of preview pixel (i, j), after checking that R, G and B agree.
int previewPixel(const RawImage& r, int i, int j) {
    const size_t p = (size_t(i) * 320 + size_t(j)) * 3;
    EXPECT_EQ(r.preview[p], r.preview[p + 1]) << i << "," << j;
    EXPECT_EQ(r.preview[p], r.preview[p + 2]) << i << "," << j;
    return r.preview[p];
}

// A sample value whose preview byte names its place: (k mod 128)^2 gives the byte 2 (k mod 128).
uint16_t marker(int k) { return uint16_t((k % 128) * (k % 128)); }
int markerByte(int k) { return 2 * (k % 128); }

uint16_t scramble(uint64_t i) { return uint16_t((i * 2654435761u) >> 7); }

}  // namespace

TEST(RawImage, CropsTheImageOutOfTheFileSamples) {
    Folder f;
    // Row 0's first preview points carry the preview value table; every
    // other sample is a value of its file position. The file is longer than needed.
    const uint64_t firstPoints[8] = {55, 67, 79, 91, 103, 117, 129, 141};  // row 0, columns 1, 13, ... 87
    const uint16_t values[8] = {100, 0, 1, 16192, 16193, 16256, 16257, 65535};
    const int bytes[8] = {20, 0, 2, 254, 255, 255, 255, 255};
    const auto fill = [&](uint64_t i) {
        for (int k = 0; k < 8; ++k)
            if (i == firstPoints[k]) return values[k];
        return scramble(i);
    };
    f.raw("CROP", byFileSample(fill, kRawFileBytes + 4000));

    RawImage r;
    ASSERT_EQ(f.load(r, "CROP"), 0);
    EXPECT_EQ(r.width, W);
    EXPECT_EQ(r.height, H);
    ASSERT_EQ(r.samples.size(), 10499328u);
    ASSERT_EQ(r.preview.size(), 230400u);

    EXPECT_EQ(at(r, 0, 0), scramble(54));
    EXPECT_EQ(at(r, 0, 1), 100);  // file sample 55, bytes 110 and 111
    EXPECT_EQ(at(r, 1, 0), scramble(54 + 3976));
    EXPECT_EQ(at(r, H - 1, W - 1), scramble(10520541));
    size_t wrong = 0;
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col)
            if (at(r, row, col) != fill(rawFileSampleIndex(row, col))) ++wrong;
    EXPECT_EQ(wrong, 0u);

    for (int k = 0; k < 8; ++k) EXPECT_EQ(previewPixel(r, 0, k), bytes[k]) << "sample " << values[k];
}

TEST(RawImage, PreviewRowsAndColumnsComeFromEvenRowsAndOddColumns) {
    Folder f;
    // Row 0 names its columns, every other row names itself.
    f.raw("GRID", byImage([](int row, int col) { return row == 0 ? marker(col) : marker(row); }));
    RawImage r;
    ASSERT_EQ(f.load(r, "GRID"), 0);

    const std::pair<int, int> columns[] = {{0, 1},     {1, 13},    {2, 25},    {3, 37},   {4, 49},
                                           {5, 63},    {6, 75},    {7, 87},    {165, 2045},  // 2047 in exact arithmetic
                                           {317, 3931}, {318, 3943}, {319, 3955}};
    for (auto [j, col] : columns) EXPECT_EQ(previewPixel(r, 0, j), markerByte(col)) << "preview column " << j;

    const std::pair<int, int> rows[] = {{1, 12},     {2, 22},     {3, 34},     {4, 44},   {5, 56},
                                        {6, 66},     {7, 78},     {237, 2612}, {238, 2624}, {239, 2634}};
    for (auto [i, row] : rows) EXPECT_EQ(previewPixel(r, i, 0), markerByte(row)) << "preview row " << i;
    // Within a row every pixel comes from that row.
    for (int j = 0; j < 320; ++j) EXPECT_EQ(previewPixel(r, 239, j), markerByte(2634)) << j;
}

TEST(RawImage, AllZeroFileGivesZeroImageAndPreview) {
    Folder f;
    f.raw("ZERO", byFileSample([](uint64_t) { return uint16_t(0); }));
    RawImage r;
    ASSERT_EQ(f.load(r, "ZERO"), 0);
    EXPECT_TRUE(std::all_of(r.samples.begin(), r.samples.end(), [](uint16_t v) { return v == 0; }));
    EXPECT_EQ(r.preview, std::vector<uint8_t>(230400, 0));
}

TEST(RawImage, FileSizeLimit) {
    Folder f;
    f.raw("FULL", byImage([](int, int) { return uint16_t(7); }));
    fixtures::RawSpec shortSpec = byImage([](int, int) { return uint16_t(7); });
    shortSpec.fileBytes = kRawFileBytes - 1;
    f.raw("SHORT", shortSpec);

    RawImage full, cut;
    EXPECT_EQ(f.load(full, "FULL"), 0);
    EXPECT_EQ(full.samples.size(), size_t(3968) * 2646);
    EXPECT_EQ(at(full, H - 1, W - 1), 7);

    EXPECT_EQ(f.load(cut, "SHORT"), 8);
    EXPECT_TRUE(cut.samples.empty());
    EXPECT_TRUE(cut.preview.empty());
}

TEST(RawImage, DarkFrameIsSubtractedButNeverBelowZeroAndNotFromThePreview) {
    Folder f;
    f.raw("DARK", byImage([](int, int) { return uint16_t(250); }));
    // Dark samples 10, 250 and 300 by column: 240, 0 and 0 (not a wrapped value).
    f.bia("DARK", byImage([](int, int col) { return uint16_t(col % 3 == 0 ? 10 : col % 3 == 1 ? 250 : 300); }));

    RawImage r;
    ASSERT_EQ(f.load(r, "DARK", true), 0);
    size_t wrong = 0;
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col)
            if (at(r, row, col) != (col % 3 == 0 ? 240 : 0)) ++wrong;
    EXPECT_EQ(wrong, 0u);
    // sqrt(4 * 250) gives 32; the subtracted samples would give 31 or 0.
    EXPECT_EQ(r.preview, std::vector<uint8_t>(230400, 32));

    // Without useBia the dark frame beside the RAW file is not used.
    RawImage plain;
    ASSERT_EQ(f.load(plain, "DARK", false), 0);
    EXPECT_EQ(at(plain, 0, 0), 250);
}

TEST(RawImage, ShortOrEmptyDarkFrameSubtractsOnlyWhatItHolds) {
    Folder f;
    f.raw("HALF", byImage([](int, int) { return uint16_t(250); }));
    f.bia("HALF", byFileSample([](uint64_t) { return uint16_t(10); }, 10000000));  // samples 0 .. 4,999,999
    f.jpg("NONE");
    fs::create_hard_link(f.dir / "HALF.RAW", f.dir / "NONE.RAW");
    f.bia("NONE", byFileSample([](uint64_t) { return uint16_t(10); }, 0));

    RawImage half, none;
    ASSERT_EQ(f.load(half, "HALF", true), 0);
    // File sample 4,999,999 is image (1257, 2113); the next one has no dark sample.
    EXPECT_EQ(rawFileSampleIndex(1257, 2113), 4999999u);
    EXPECT_EQ(at(half, 0, 0), 240);
    EXPECT_EQ(at(half, 1257, 2113), 240);
    EXPECT_EQ(at(half, 1257, 2114), 250);
    EXPECT_EQ(at(half, H - 1, W - 1), 250);

    ASSERT_EQ(f.load(none, "NONE", true), 0);
    EXPECT_TRUE(std::all_of(none.samples.begin(), none.samples.end(), [](uint16_t v) { return v == 250; }));
}

// A file that shrinks while it is read (a card emptied while the run reads
// it) gives error 8 for the RAW file and 16 for the dark frame, never an image
// whose missing rows are black. The BIA file cut to half reads from the start
// as the shorter BIA above does: only a read that gives less than the length
// measured when the file was opened is damage.
TEST(RawImage, AFileCutShortWhileItIsReadIsThatFilesError) {
    Folder f;
    f.raw("S1", byImage([](int, int) { return uint16_t(250); }));
    f.bia("S1", byImage([](int, int) { return uint16_t(10); }));
    f.raw("S2", byImage([](int, int) { return uint16_t(250); }));
    f.bia("S2", byImage([](int, int) { return uint16_t(10); }));

    io::InputFile raw, dark;
    RawImage cut;
    ASSERT_TRUE(testsupport::openThenCut(f.dir / "S1.RAW", 10000000, raw));
    MaybeFailure failure = readRawImage(raw, "S1.RAW", nullptr, cut);
    ASSERT_TRUE(failure);
    EXPECT_EQ(errorNumber(failure->code), 8);
    EXPECT_EQ(failure->file, "S1.RAW");

    ASSERT_TRUE(testsupport::openThenCut(f.dir / "S1.BIA", 10000000, dark));
    ASSERT_TRUE(raw.open((f.dir / "S2.RAW").string()));
    failure = readRawImage(raw, "S2.RAW", &dark, cut);
    ASSERT_TRUE(failure);
    EXPECT_EQ(errorNumber(failure->code), 16);

    // Opened after the cut, the same BIA file is a short dark frame.
    RawImage whole;
    ASSERT_EQ(f.load(whole, "S2", false), 0);
    // Removed first: MinGW's copy_file takes any two files of Windows for the
    // same one and refuses to overwrite.
    fs::remove(f.dir / "S2.BIA");
    fs::copy_file(f.dir / "S1.BIA", f.dir / "S2.BIA");
    ASSERT_EQ(f.load(whole, "S2", true), 0);
    EXPECT_EQ(at(whole, 0, 0), 240);
    EXPECT_EQ(at(whole, H - 1, W - 1), 250);
}

// The geometry is the reader's parameter: a small frame of the same kind is
// cut, dark-frame corrected and sampled by the same code (the fuzz target
// reads such frames). 5 x 3 samples at byte 4, 7 samples from row to row.
TEST(RawImage, ASmallFrameIsCutByTheSameCode) {
    const RawGeometry g{5, 3, 4, 14, 2, 1};
    ASSERT_EQ(g.minimumLength(), 4u + 2 * 14 + 10);
    std::vector<uint8_t> file(g.minimumLength() + 3), dark(20, 0);
    for (size_t i = 0; i + 1 < file.size(); i += 2) file[i] = uint8_t(100 + i / 2);  // sample k is 100 + k
    dark[4] = 1;   // image (0, 0), file sample 2
    dark[18] = 3;  // image (1, 0), file sample 9; the dark frame ends after it
    const io::MemoryInput raw(file.data(), file.size());
    const io::MemoryInput darkFrame(dark.data(), dark.size());
    RawImage r;
    ASSERT_FALSE(readRawImage(raw, "s.RAW", &darkFrame, r, g));
    ASSERT_EQ(r.samples.size(), 15u);
    const std::vector<uint16_t> expected = {101, 103, 104, 105, 106, 106, 110, 111, 112, 113, 116, 117, 118, 119, 120};
    EXPECT_EQ(std::vector<uint16_t>(r.samples.begin(), r.samples.end()), expected);
    // Preview row 0, columns 1 and 3 (ratio 2.5): samples 103 and 105 before the dark frame.
    const uint8_t p1 = uint8_t(std::sqrt(4.0 * 103) + 0.5), p3 = uint8_t(std::sqrt(4.0 * 105) + 0.5);
    EXPECT_EQ(r.preview, (std::vector<uint8_t>{p1, p1, p1, p3, p3, p3}));

    const io::MemoryInput shortFile(file.data(), g.minimumLength() - 1);
    EXPECT_EQ(readRawImage(shortFile, "s.RAW", nullptr, r, g)->code, ErrorCode::RawDamaged);
}

namespace {

// Every row of a stream, block by block, as one vector.
std::vector<uint16_t> streamedRows(RawImageStream& stream, int height) {
    std::vector<uint16_t> rows;
    for (int first = 0; first < height; first += stream.rowsPerBlock()) {
        const int count = std::min(stream.rowsPerBlock(), height - first);
        const Expected<const uint16_t*> block = stream.rows(first, count);
        EXPECT_TRUE(block) << "rows from " << first;
        if (!block) break;
        rows.insert(rows.end(), *block, *block + size_t(count) * W);
    }
    return rows;
}

}  // namespace

// The rows a conversion streams into its DNG are those of the image read
// whole, dark frame and preview included, in blocks that need not divide the
// image; and a file cut short after it was opened is that file's error on
// the first block it can no longer give.
TEST(RawImage, AStreamGivesTheRowsOfTheWholeImageAndFailsWhereTheFileWasCut) {
    Folder f;
    f.raw("P", byImage([](int row, int col) { return uint16_t(300 + (row * 7 + col * 3) % 1000); }));
    f.bia("P", byImage([](int row, int col) { return uint16_t((row + col) % 40); }));
    for (const bool useBia : {false, true}) {
        SCOPED_TRACE(useBia ? "with the dark frame" : "without a dark frame");
        RawImage whole;
        ASSERT_EQ(f.load(whole, "P", useBia), 0);
        RawImage streamed;
        ASSERT_FALSE(RawImageStream::open(f.dir.dir(), "P.RAW", useBia ? "P.BIA" : "", streamed));
        ASSERT_TRUE(streamed.stream);
        EXPECT_TRUE(streamed.samples.empty());
        EXPECT_EQ(streamed.width, W);
        EXPECT_EQ(streamed.height, H);
        EXPECT_NE(H % streamed.stream->rowsPerBlock(), 0) << "the case needs a shorter last block";
        EXPECT_EQ(streamed.preview, whole.preview);
        EXPECT_TRUE(streamedRows(*streamed.stream, H) == std::vector<uint16_t>(whole.samples.begin(), whole.samples.end()));
    }

    const struct {
        const char* file;
        int error;
        const char* named;
    } cuts[] = {{"P.RAW", 8, "P.RAW"}, {"P.BIA", 16, ""}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.file);
        Folder g;
        g.raw("P", byImage([](int, int) { return uint16_t(250); }));
        g.bia("P", byImage([](int, int) { return uint16_t(10); }));
        RawImage streamed;
        ASSERT_FALSE(RawImageStream::open(g.dir.dir(), "P.RAW", "P.BIA", streamed));
        std::error_code ec;
        fs::resize_file(g.dir / cut.file, 10000000, ec);
        ASSERT_FALSE(ec) << ec.message();
        const int rows = streamed.stream->rowsPerBlock();
        EXPECT_TRUE(streamed.stream->rows(0, rows)) << "the first block lies before the cut";
        int failedAt = -1;
        for (int first = rows; first < H && failedAt < 0; first += rows) {
            const Expected<const uint16_t*> block = streamed.stream->rows(first, std::min(rows, H - first));
            if (!block) {
                failedAt = first;
                EXPECT_EQ(errorNumber(block.failure().code), cut.error);
                EXPECT_EQ(block.failure().file, cut.named);
            }
        }
        EXPECT_EQ(failedAt, (10000000 - 108) / 7952 / rows * rows) << "the block of the cut";
    }
}
