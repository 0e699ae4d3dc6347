// The lossless JPEG encoder's round trip: random small images (1 to 4
// components, samples of 8 to 16 bits, any precision, tiles of any shape, 1
// to 4 threads) encoded through the encoder's API and decoded again by the
// tests' own decoder, written from the standard alone. Every status must be
// the one the arguments call for, every tile must decode to exactly its
// samples at the precision it should have, and the bytes must not depend on
// the thread count. A difference stops the run (a finding).
//
// The first 8 bytes give the shape; the rest are the samples, 2 bytes each
// (1 for 8-bit samples), little-endian, used again from the start where the
// input is shorter than the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/LosslessJpeg.h"
#include "codec/LosslessJpegDecoder.h"

namespace {

using codec::EncodeStatus;

constexpr size_t kShapeBytes = 8;
// More tiles add no new case, only time: each builds its Huffman table,
// whose loops the coverage hooks slow down.
constexpr uint32_t kMaxTiles = 8;

struct Shape {
    int components = 1;
    unsigned threads = 1;
    bool eightBit = false;
    int bits = 16;       // of each sample
    int precision = 0;   // 0 (chosen), or 1 to 17 (1 and 17 are refused)
    uint32_t width = 1, height = 1, stride = 1, tileWidth = 1, tileLength = 1;
};

Shape shapeOf(const uint8_t* b) {
    Shape s;
    s.components = 1 + (b[0] & 3);
    s.threads = 1 + unsigned((b[0] >> 2) & 3);
    s.eightBit = (b[0] >> 4 & 1) != 0;
    s.bits = s.eightBit ? 8 : 8 + b[1] % 9;
    s.precision = b[2] % 18;
    s.width = 1 + b[3] % 24u;
    s.height = 1 + b[4] % 16u;
    s.tileWidth = 1 + b[5] % 32u;
    s.tileLength = 1 + b[6] % 16u;
    s.stride = s.width + b[7] % 4u;
    return s;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "codec round trip: %s\n", what);
    std::abort();
}

void expect(bool ok, const char* what) {
    if (!ok) finding(what);
}

template <typename Sample>
std::vector<Sample> samplesOf(const Shape& s, const uint8_t* data, size_t size) {
    std::vector<Sample> samples(size_t(s.stride) * s.height);
    const size_t step = sizeof(Sample);
    const uint32_t mask = (1u << s.bits) - 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t v = 0;
        if (size >= step) {
            const size_t at = (i * step) % (size / step * step);
            v = step == 1 ? data[at] : uint32_t(data[at] | data[at + 1] << 8);
        }
        samples[i] = Sample(v & mask);
    }
    return samples;
}

// The samples of a tile as a reader sees them before it crops: the last
// column and row repeated where the tile reaches past the image.
template <typename Sample>
std::vector<uint16_t> paddedTile(const codec::SampleGrid<Sample>& image, uint32_t left, uint32_t top,
                                 uint32_t width, uint32_t length, uint32_t& largest) {
    std::vector<uint16_t> tile;
    largest = 0;
    for (uint32_t r = 0; r < length; ++r) {
        const uint32_t y = std::min(top + r, image.height - 1);
        for (uint32_t c = 0; c < width; ++c) {
            const uint32_t x = std::min(left + c, image.width - 1);
            const uint16_t v = image.data[size_t(y) * image.rowStride + x];
            largest = std::max<uint32_t>(largest, v);
            tile.push_back(v);
        }
    }
    return tile;
}

template <typename Sample>
EncodeStatus expectedStatus(const Shape& s, const std::vector<Sample>& samples) {
    if (s.tileWidth % uint32_t(s.components) != 0) return EncodeStatus::BadComponents;
    if (s.precision == codec::kChoosePrecision) return EncodeStatus::Ok;
    if (s.precision < 2 || s.precision > 16 || s.precision > int(8 * sizeof(Sample))) return EncodeStatus::BadPrecision;
    uint32_t largest = 0;
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x) largest = std::max<uint32_t>(largest, samples[size_t(y) * s.stride + x]);
    return largest >> s.precision ? EncodeStatus::SampleTooLarge : EncodeStatus::Ok;
}

// The precision a tile must have been coded at.
int tilePrecision(const Shape& s, uint32_t largest) {
    if (s.precision != codec::kChoosePrecision) return s.precision;
    if (s.eightBit) return 8;
    return largest > 16383 ? 16 : 14;
}

// Schedulers on which 2, 3 or 4 threads work at once, the caller included;
// made once for the whole run.
Scheduler* schedulerOf(unsigned threads) {
    static Scheduler two(1), three(2), four(3);
    Scheduler* const made[] = {nullptr, nullptr, &two, &three, &four};
    return made[std::min(threads, 4u)];
}

template <typename Sample>
void roundTrip(const Shape& s, const uint8_t* data, size_t size) {
    const std::vector<Sample> samples = samplesOf<Sample>(s, data, size);
    const codec::SampleGrid<Sample> image{samples.data(), s.stride, s.width, s.height};
    const codec::EncodedTiles encoded =
        codec::encodeTiles(image, s.tileWidth, s.tileLength, s.precision, schedulerOf(s.threads), s.components);
    expect(encoded.status == expectedStatus(s, samples), "status");
    if (encoded.status != EncodeStatus::Ok) {
        expect(encoded.tiles.empty(), "tiles of a failed encoding");
        return;
    }
    expect(encoded.tilesAcross == (s.width - 1) / s.tileWidth + 1, "tiles across");
    expect(encoded.tilesDown == (s.height - 1) / s.tileLength + 1, "tiles down");
    expect(encoded.tiles.size() == size_t(encoded.tilesAcross) * encoded.tilesDown, "tile count");
    int largestPrecision = 0;
    for (size_t t = 0; t < encoded.tiles.size(); ++t) {
        uint32_t largest = 0;
        const auto want = paddedTile(image, uint32_t(t % encoded.tilesAcross) * s.tileWidth,
                                     uint32_t(t / encoded.tilesAcross) * s.tileLength, s.tileWidth, s.tileLength,
                                     largest);
        const testcodec::DecodedJpeg d = testcodec::LosslessJpegDecoder::decode(encoded.tiles[t]);
        if (!d.error.empty()) finding(d.error.c_str());
        expect(d.precision == tilePrecision(s, largest), "tile precision");
        expect(d.components == s.components, "components");
        expect(d.width * uint32_t(s.components) == s.tileWidth && d.height == s.tileLength, "frame size");
        expect(d.samples == want, "samples");
        largestPrecision = std::max(largestPrecision, d.precision);
    }
    expect(encoded.precision == largestPrecision, "largest precision");
    if (s.threads > 1) {
        const codec::EncodedTiles alone =
            codec::encodeTiles(image, s.tileWidth, s.tileLength, s.precision, nullptr, s.components);
        expect(alone.tiles == encoded.tiles, "bytes differ with the thread count");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kShapeBytes) return 0;
    const Shape shape = shapeOf(data);
    const uint32_t tiles = ((shape.width - 1) / shape.tileWidth + 1) * ((shape.height - 1) / shape.tileLength + 1);
    if (tiles > kMaxTiles) return 0;
    if (shape.eightBit)
        roundTrip<uint8_t>(shape, data + kShapeBytes, size - kShapeBytes);
    else
        roundTrip<uint16_t>(shape, data + kShapeBytes, size - kShapeBytes);
    return 0;
}
