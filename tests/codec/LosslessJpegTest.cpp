#include "codec/LosslessJpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "LosslessJpegDecoder.h"
#include "testdata/Scenes.h"
#include "support/TestThreads.h"

using codec::EncodeStatus;
using testcodec::DecodedJpeg;
using testcodec::LosslessJpegDecoder;

namespace {

template <typename Sample>
codec::SampleGrid<Sample> viewOf(const std::vector<Sample>& samples, uint32_t width, uint32_t height) {
    return codec::SampleGrid<Sample>{samples.data(), width, width, height};
}

// The samples of tile (across, down) as a reader sees them before cropping:
// the last column and row repeated where the tile reaches past the image.
template <typename Sample>
std::vector<uint16_t> paddedTile(const codec::SampleGrid<Sample>& image, uint32_t across, uint32_t down,
                                 uint32_t tileWidth, uint32_t tileLength) {
    std::vector<uint16_t> tile;
    tile.reserve(size_t(tileWidth) * tileLength);
    for (uint32_t r = 0; r < tileLength; ++r) {
        const uint32_t y = std::min(down * tileLength + r, image.height - 1);
        for (uint32_t c = 0; c < tileWidth; ++c) {
            const uint32_t x = std::min(across * tileWidth + c, image.width - 1);
            tile.push_back(image.data[size_t(y) * image.rowStride + x]);
        }
    }
    return tile;
}

// Every tile decodes to a frame of the expected shape and precision (tile t
// at precisions[t]) holding exactly the tile's samples.
template <typename Sample>
void expectTilesRoundTrip(const codec::SampleGrid<Sample>& image, const codec::EncodedTiles& encoded,
                          uint32_t tileWidth, uint32_t tileLength, const std::vector<int>& precisions,
                          int components) {
    ASSERT_EQ(encoded.status, EncodeStatus::Ok);
    ASSERT_EQ(precisions.size(), encoded.tiles.size());
    ASSERT_EQ(encoded.tilesAcross, (image.width + tileWidth - 1) / tileWidth);
    ASSERT_EQ(encoded.tilesDown, (image.height + tileLength - 1) / tileLength);
    ASSERT_EQ(encoded.tiles.size(), size_t(encoded.tilesAcross) * encoded.tilesDown);
    for (size_t t = 0; t < encoded.tiles.size(); ++t) {
        const DecodedJpeg d = LosslessJpegDecoder::decode(encoded.tiles[t]);
        ASSERT_EQ(d.error, "") << "tile " << t;
        EXPECT_EQ(d.precision, precisions[t]) << "tile " << t;
        EXPECT_EQ(d.components, components);
        EXPECT_EQ(d.width * uint32_t(components), tileWidth);
        EXPECT_EQ(d.height, tileLength);
        const auto want = paddedTile(image, uint32_t(t % encoded.tilesAcross), uint32_t(t / encoded.tilesAcross),
                                     tileWidth, tileLength);
        ASSERT_TRUE(d.samples == want) << "tile " << t << " differs";
    }
}

template <typename Sample>
void expectTilesRoundTrip(const codec::SampleGrid<Sample>& image, const codec::EncodedTiles& encoded,
                          uint32_t tileWidth, uint32_t tileLength, int precision, int components) {
    expectTilesRoundTrip(image, encoded, tileWidth, tileLength, std::vector<int>(encoded.tiles.size(), precision),
                         components);
}

uint16_t randomSample(std::mt19937& random, uint32_t below) { return uint16_t(random() % below); }

}  // namespace

// Worked by hand from T.81: samples 128, 130 at P = 8 give the differences
// 0 (category 0) and 2 (category 2, bits 10). Annex K.2 gives category 0 the
// code 0 and category 2 the code 10, so the data is 0 10 10 and three 1 bits.
TEST(LosslessJpeg, SmallestStreamMatchesTheStandardByteForByte) {
    const std::vector<uint16_t> samples{128, 130};
    const auto encoded = codec::encodeLosslessJpeg(viewOf(samples, 2, 1), 8, 1);
    ASSERT_EQ(encoded.status, EncodeStatus::Ok);
    const std::vector<uint8_t> want{
        0xFF, 0xD8,                                                        // SOI
        0xFF, 0xC4, 0x00, 0x15, 0x00, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // DHT: one code of 1 bit, one of 2
        0,    0,    0,    0,    0,    0, 2,                               // symbols 0 and 2
        0xFF, 0xC3, 0x00, 0x0B, 8, 0x00, 0x01, 0x00, 0x02, 1, 0, 0x11, 0, // SOF3: P 8, 1 line of 2, 1 component
        0xFF, 0xDA, 0x00, 0x08, 1, 0, 0x00, 1, 0, 0,                      // SOS: predictor 1, Pt 0
        0x57,                                                              // 0 10 10 111
        0xFF, 0xD9};                                                       // EOI
    EXPECT_EQ(encoded.bytes, want);
}

TEST(LosslessJpeg, MosaicTileStreamHasTheExpectedHeaders) {
    const auto frame = fixtures::makeScene(fixtures::Scene::PhotonNoise, 64, 16);
    const auto encoded = codec::encodeLosslessJpeg(viewOf(frame, 64, 16), 14);
    ASSERT_EQ(encoded.status, EncodeStatus::Ok);
    const DecodedJpeg d = LosslessJpegDecoder::decode(encoded.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.markers, (std::vector<uint8_t>{0xD8, 0xC4, 0xC3, 0xDA, 0xD9}));
    EXPECT_EQ(d.precision, 14);
    EXPECT_EQ(d.width, 32u);  // two components of half the width
    EXPECT_EQ(d.height, 16u);
    EXPECT_EQ(d.components, 2);
    EXPECT_EQ(d.samplingFactors, (std::vector<uint8_t>{0x11, 0x11}));
    // One table for both components: table 0, which readers that ignore the
    // scan's selectors take for every component.
    EXPECT_EQ(d.tableOfComponent, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(d.predictor, 1);
    EXPECT_EQ(d.selectionEnd, 0);
    EXPECT_EQ(d.pointTransform, 0);
    EXPECT_EQ(d.samples, frame);
}

// Coded data full of 1 bits: uniform 16-bit noise makes many 0xFF bytes,
// each of which must be followed by a stuffed 0x00 (the decoder rejects a
// stream with a bare 0xFF before EOI).
TEST(LosslessJpeg, StuffsEveryFFByteOfTheCodedData) {
    std::mt19937 random(7);
    std::vector<uint16_t> frame(256 * 64);
    for (auto& v : frame) v = randomSample(random, 65536);
    const auto encoded = codec::encodeLosslessJpeg(viewOf(frame, 256, 64), 16);
    ASSERT_EQ(encoded.status, EncodeStatus::Ok);
    const DecodedJpeg d = LosslessJpegDecoder::decode(encoded.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_GT(d.stuffedBytes, 50u);
    EXPECT_EQ(d.samples, frame);
}

struct SceneCase {
    const char* name;
    fixtures::Scene scene;
    uint32_t width, height, tileWidth, tileLength;
    int components;
};

void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

class SceneRoundTrip : public testing::TestWithParam<SceneCase> {};

TEST_P(SceneRoundTrip, EveryTileDecodesToTheImageSamples) {
    const SceneCase& c = GetParam();
    const auto frame = fixtures::makeScene(c.scene, int(c.width), int(c.height));
    const auto image = viewOf(frame, c.width, c.height);
    const auto encoded = codec::encodeTiles(image, c.tileWidth, c.tileLength, codec::kChoosePrecision,
                                            testsupport::threads(4), c.components);
    EXPECT_EQ(encoded.precision, 14);
    expectTilesRoundTrip(image, encoded, c.tileWidth, c.tileLength, 14, c.components);
}

// Sizes that the tiles do not divide, in both directions, so the edge tiles
// are padded; the three layouts; the full frame with the default tiles.
INSTANTIATE_TEST_SUITE_P(
    Scenes, SceneRoundTrip,
    testing::Values(SceneCase{"Smooth", fixtures::Scene::Smooth, 517, 301, 128, 64, 2},
                    SceneCase{"Poisson", fixtures::Scene::PhotonNoise, 517, 301, 128, 64, 2},
                    SceneCase{"Uniform", fixtures::Scene::UniformNoise, 517, 301, 128, 64, 2},
                    SceneCase{"Zero", fixtures::Scene::Zero, 517, 301, 128, 64, 2},
                    SceneCase{"Full", fixtures::Scene::Full, 517, 301, 128, 64, 2},
                    SceneCase{"OneComponent", fixtures::Scene::PhotonNoise, 300, 70, 96, 32, 1},
                    SceneCase{"FourComponents", fixtures::Scene::PhotonNoise, 300, 70, 96, 32, 4},
                    SceneCase{"TileLargerThanImage", fixtures::Scene::PhotonNoise, 50, 20, 64, 32, 2},
                    SceneCase{"WholeFrame", fixtures::Scene::PhotonNoise, fixtures::kRawWidth, fixtures::kRawHeight,
                              codec::tileShapeFor(fixtures::kRawWidth).width,
                              codec::tileShapeFor(fixtures::kRawWidth).length, 2}),
    [](const testing::TestParamInfo<SceneCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Damaged raw data may hold any 16-bit value. The chosen precision of their
// tile moves to 16 bits for them, and the largest jumps (a difference of -32768, coded as
// category 16 with no further bits) come back exactly.
TEST(LosslessJpeg, SamplesAbove14BitsAreKeptAt16BitPrecision) {
    const uint32_t width = 70, height = 33;
    std::mt19937 random(3);
    std::vector<uint16_t> frame(size_t(width) * height);
    for (auto& v : frame) v = randomSample(random, 16384);
    frame[size_t(width) * height - 1] = 16383;
    EXPECT_EQ(codec::encodeTiles(viewOf(frame, width, height), 32, 16, codec::kChoosePrecision, testsupport::threads(2))
                  .precision,
              14);
    // One sample above 14 bits, in the last tile: that tile alone moves to
    // 16 bits, and the others' streams stay byte for byte as they were.
    const auto within =
        codec::encodeTiles(viewOf(frame, width, height), 32, 16, codec::kChoosePrecision, testsupport::threads(2));
    frame[size_t(width) * height - 1] = 16384;
    const auto one =
        codec::encodeTiles(viewOf(frame, width, height), 32, 16, codec::kChoosePrecision, testsupport::threads(2));
    EXPECT_EQ(one.precision, 16);
    std::vector<int> precisions(9, 14);
    precisions.back() = 16;
    expectTilesRoundTrip(viewOf(frame, width, height), one, 32, 16, precisions, 2);
    for (size_t t = 0; t + 1 < one.tiles.size(); ++t) EXPECT_TRUE(one.tiles[t] == within.tiles[t]) << "tile " << t;
    EXPECT_EQ(codec::encodeTiles(viewOf(frame, width, height), 32, 16, 14, testsupport::threads(2)).status,
              EncodeStatus::SampleTooLarge);

    // Same-colour neighbours 32768 apart, in the first row and column too.
    const uint16_t jumps[] = {0, 65535, 32768, 0, 32767, 65535, 0, 32768};
    for (uint32_t i = 0; i < 8; ++i) {
        frame[2 * i] = frame[2 * i + 1] = jumps[i];
        frame[size_t(i) * width] = jumps[i];
    }
    for (size_t i = 1000; i < frame.size(); ++i) frame[i] = randomSample(random, 65536);
    const auto image = viewOf(frame, width, height);
    const auto encoded = codec::encodeTiles(image, 32, 16, codec::kChoosePrecision, testsupport::threads(3));
    expectTilesRoundTrip(image, encoded, 32, 16, 16, 2);
    const DecodedJpeg first = LosslessJpegDecoder::decode(encoded.tiles[0]);
    EXPECT_NE(std::find(first.symbols.begin(), first.symbols.end(), 16), first.symbols.end());
}

// The camera DNG's 8-bit codes, as a repair compresses them.
TEST(LosslessJpeg, EightBitCodesAtPrecision8) {
    const uint32_t width = 91, height = 40;
    std::mt19937 random(5);
    std::vector<uint8_t> codes(size_t(width) * height);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i % 3 == 0 ? random() : 40 + i % 200);
    const auto image = viewOf(codes, width, height);
    expectTilesRoundTrip(image, codec::encodeTiles(image, 32, 16, codec::kChoosePrecision, testsupport::threads(2)), 32,
                         16, 8, 2);
    EXPECT_EQ(codec::encodeTiles(image, 32, 16, 16, testsupport::threads(2)).status, EncodeStatus::BadPrecision);
}

// Each tile is a stream of its own, so a one-row tile predicts its first
// pixel from 2^(P-1) again. A one-column tile needs a frame of 1 component.
TEST(LosslessJpeg, ThinTiles) {
    const auto frame = fixtures::makeScene(fixtures::Scene::PhotonNoise, 37, 9);
    const auto image = viewOf(frame, 37, 9);
    struct Shape {
        uint32_t tileWidth, tileLength;
        int components;
    };
    for (const Shape s : {Shape{2, 1, 2}, Shape{1, 16, 1}, Shape{1, 1, 1}, Shape{64, 1, 2}, Shape{4, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << s.tileWidth << "x" << s.tileLength << "/" << s.components);
        expectTilesRoundTrip(
            image, codec::encodeTiles(image, s.tileWidth, s.tileLength, 14, testsupport::threads(3), s.components),
            s.tileWidth, s.tileLength, 14, s.components);
    }
}

TEST(LosslessJpeg, SameBytesWhateverTheThreadCount) {
    const auto frame = fixtures::makeScene(fixtures::Scene::PhotonNoise, 1000, 700);
    const auto image = viewOf(frame, 1000, 700);
    const auto one = codec::encodeTiles(image, 256, 128, 14, nullptr);
    ASSERT_EQ(one.status, EncodeStatus::Ok);
    for (const unsigned threads : {0u, 3u, 16u, 200u}) {
        const auto many = codec::encodeTiles(image, 256, 128, 14, testsupport::threads(threads));
        EXPECT_TRUE(many.tiles == one.tiles) << threads << " threads";
    }
}

// The differences are counted and coded by the same steps compiled for
// AVX2 and plain: both give the same bytes, which decode to the samples.
// The scenes take every way of coding: a picture with sharp bars (most
// blocks of differences have short codes, four joined; a few jump), noise
// over the whole range (no short codes: two at a time), damaged values
// with jumps of 32768, and 8-bit codes; the tile widths leave a short
// block at the end of each row.
TEST(LosslessJpeg, SameBytesWithAndWithoutTheVectorUnit) {
    std::mt19937 random(11);
    std::vector<uint16_t> damaged = fixtures::makeScene(fixtures::Scene::Smooth, 300, 70);
    for (size_t i = 0; i < damaged.size(); i += 97) damaged[i] = uint16_t(i % 2 ? 65535 : randomSample(random, 65536));
    struct Case {
        const char* name;
        std::vector<uint16_t> samples;
        uint32_t width, height, tileWidth, tileLength;
    };
    const Case cases[] = {
        {"bars", fixtures::makeScene(fixtures::Scene::Smooth, 517, 301), 517, 301, 120, 64},
        {"photon noise", fixtures::makeScene(fixtures::Scene::PhotonNoise, 517, 301), 517, 301, 200, 32},
        {"uniform noise", fixtures::makeScene(fixtures::Scene::UniformNoise, 300, 70), 300, 70, 94, 16},
        {"damaged", damaged, 300, 70, 64, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = viewOf(c.samples, c.width, c.height);
        const auto plain = codec::encodeTiles(image, c.tileWidth, c.tileLength, codec::kChoosePrecision,
                                              testsupport::threads(3), codec::kMosaicComponents, nullptr,
                                              core::VectorUnit::None);
        const auto vector = codec::encodeTiles(image, c.tileWidth, c.tileLength, codec::kChoosePrecision,
                                               testsupport::threads(3), codec::kMosaicComponents, nullptr,
                                               core::VectorUnit::Avx2);
        expectTilesRoundTrip(image, plain, c.tileWidth, c.tileLength, plain.precision, codec::kMosaicComponents);
        EXPECT_TRUE(plain.tiles == vector.tiles);
    }
    std::vector<uint8_t> codes(size_t(91) * 40);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = uint8_t(i % 3 == 0 ? random() : 40 + i % 200);
    const auto image = viewOf(codes, 91, 40);
    const auto plain = codec::encodeTiles(image, 48, 16, 8, nullptr, 2, nullptr, core::VectorUnit::None);
    expectTilesRoundTrip(image, plain, 48, 16, 8, 2);
    EXPECT_TRUE(plain.tiles == codec::encodeTiles(image, 48, 16, 8, nullptr, 2, nullptr, core::VectorUnit::Avx2).tiles);
}

// An image given a band at a time gives the streams of the whole image,
// the last band's short tile row padded from the image's last row; a band
// that is not whole rows of tiles, or rows that stop short, are refused.
TEST(LosslessJpeg, BandsGiveTheStreamsOfTheWholeImage) {
    const uint32_t width = 300, height = 85;
    const auto frame = fixtures::makeScene(fixtures::Scene::PhotonNoise, int(width), int(height));
    const auto whole = codec::encodeTiles(viewOf(frame, width, height), 96, 16, codec::kChoosePrecision,
                                          testsupport::threads(3));
    ASSERT_EQ(whole.status, EncodeStatus::Ok);
    const auto band = [&](uint32_t first, uint32_t rows) {
        return codec::SampleGrid16{frame.data() + size_t(first) * width, width, width, rows};
    };
    for (const uint32_t rows : {16u, 32u, 80u}) {
        codec::TileBandEncoder encoder(width, height, 96, 16, codec::kChoosePrecision, testsupport::threads(3));
        for (uint32_t first = 0; first < height; first += rows)
            ASSERT_TRUE(encoder.add(band(first, std::min(rows, height - first)))) << rows;
        const auto banded = encoder.finish();
        EXPECT_EQ(banded.status, EncodeStatus::Ok) << rows;
        EXPECT_EQ(banded.precision, whole.precision) << rows;
        EXPECT_TRUE(banded.tiles == whole.tiles) << rows;
    }
    codec::TileBandEncoder uneven(width, height, 96, 16, codec::kChoosePrecision, nullptr);
    EXPECT_FALSE(uneven.add(band(0, 20)));
    EXPECT_EQ(uneven.finish().status, EncodeStatus::BadShape);
    codec::TileBandEncoder shortOfRows(width, height, 96, 16, codec::kChoosePrecision, nullptr);
    EXPECT_TRUE(shortOfRows.add(band(0, 64)));
    const auto unfinished = shortOfRows.finish();
    EXPECT_EQ(unfinished.status, EncodeStatus::BadShape);
    EXPECT_TRUE(unfinished.tiles.empty());
}

// Category counts that grow like the Fibonacci numbers make a Huffman code
// of 17 levels; the table must be cut down to 16-bit codes and still decode.
TEST(LosslessJpeg, HuffmanCodesAreLimitedTo16Bits) {
    // The first sample equals its prediction 2^15, so every step counts.
    uint16_t value = 32768;
    std::vector<uint16_t> row{value};
    uint32_t a = 1, b = 1;
    for (int s = 16; s >= 0; --s) {
        const uint16_t step = s == 0 ? 0 : uint16_t(1u << (s - 1));
        for (uint32_t n = 0; n < a; ++n) row.push_back(value = uint16_t(value + step));
        const uint32_t sum = a + b;
        a = b;
        b = sum;
    }
    const auto encoded = codec::encodeLosslessJpeg(viewOf(row, uint32_t(row.size()), 1), 16, 1);
    ASSERT_EQ(encoded.status, EncodeStatus::Ok);
    const DecodedJpeg d = LosslessJpegDecoder::decode(encoded.bytes);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.symbols.size(), 17u);
    EXPECT_GT(d.countOfLength[16], 0);
    EXPECT_EQ(d.samples, row);
}

// Tiles as wide as the image where TIFF allows it, never wider than the image.
TEST(LosslessJpeg, TileShapeFitsTheImage) {
    const std::pair<uint32_t, uint32_t> widths[] = {{3968, 3968}, {3920, 3920}, {1000, 512}, {4001, 2016},
                                                    {33, 32},     {17, 16},     {16, 16},    {5, 16}};
    for (const auto& [image, tile] : widths) {
        EXPECT_EQ(codec::tileShapeFor(image).width, tile) << image;
        EXPECT_EQ(codec::tileShapeFor(image).length, 16u) << image;
    }
}

TEST(LosslessJpeg, RefusesWhatItCannotEncode) {
    const std::vector<uint16_t> frame(64 * 8, 100);
    const auto image = viewOf(frame, 64, 8);
    codec::SampleGrid16 shortStride = image;
    shortStride.rowStride = 63;
    codec::SampleGrid16 empty = image;
    empty.height = 0;
    struct Case {
        codec::SampleGrid16 view;
        uint32_t tileWidth, tileLength;
        int precision, components;
        EncodeStatus want;
    } cases[] = {
        {image, 16, 8, 14, 2, EncodeStatus::Ok},
        {empty, 16, 8, 14, 2, EncodeStatus::BadShape},
        {shortStride, 16, 8, 14, 2, EncodeStatus::BadShape},
        {image, 0, 8, 14, 2, EncodeStatus::BadShape},
        {image, 16, 70000, 14, 2, EncodeStatus::BadShape},
        {image, 140000, 8, 14, 2, EncodeStatus::BadShape},
        {image, 15, 8, 14, 2, EncodeStatus::BadComponents},
        {image, 16, 8, 14, 5, EncodeStatus::BadComponents},
        {image, 16, 8, 14, 0, EncodeStatus::BadComponents},
        {image, 16, 8, 1, 2, EncodeStatus::BadPrecision},
        {image, 16, 8, 17, 2, EncodeStatus::BadPrecision},
        {image, 16, 8, 6, 2, EncodeStatus::SampleTooLarge},
    };
    for (const Case& c : cases) {
        const auto got =
            codec::encodeTiles(c.view, c.tileWidth, c.tileLength, c.precision, testsupport::threads(2), c.components);
        EXPECT_EQ(got.status, c.want) << c.tileWidth << "x" << c.tileLength << " P" << c.precision << " C"
                                      << c.components;
        EXPECT_EQ(got.tiles.empty(), c.want != EncodeStatus::Ok);
    }
}
