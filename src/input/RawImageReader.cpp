// The RAW image reader: cuts the 3968 x 2646 image out of NAME.RAW, subtracts
// the dark frame of NAME.BIA and samples the 320 x 240 preview, in one pass.
//
// Only the bytes of the image rows are read, a block of rows at a time,
// straight into the image buffer, which is allocated once: the file's samples
// are never held as a second frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/HostByteOrder.h"
#include "core/M8Geometry.h"
#include "input/RawImageReader.h"
#include "io/FileIO.h"
#include "io/LargeBuffer.h"

namespace {

constexpr int kWidth = m8::kRawWidth;
constexpr int kHeight = m8::kRawHeight;
constexpr uint64_t kSkipBytes = 108;           // 54 samples before the first image sample
constexpr uint64_t kStrideBytes = 7952;        // 3976 samples from one row start to the next
constexpr uint64_t kRowBytes = 2 * kWidth;     // the used part of each row
static_assert(kSkipBytes + kStrideBytes * (kHeight - 1) + kRowBytes == kRawFileMinBytes, "RAW layout");

constexpr int kPreviewWidth = m8::kPreviewWidth;
constexpr int kPreviewHeight = m8::kPreviewHeight;
constexpr int kRowsPerBlock = 128;

// The preview takes every sample from an even row and an odd column, the
// same site of the colour-filter pattern. The positions are computed in
// single precision on purpose: that rounding decides some of the columns
// (preview column 165 is RAW column 2045, not 2047) and must not change.
int previewRow(int i) {
    const float ratioY = float(kHeight) / float(kPreviewHeight);
    const float q = float(i) * ratioY;
    float y = std::floor(q);
    if (int(y) % 2 != 0) y = std::ceil(q);
    if (int(y) % 2 != 0) y += 1.0f;
    return int(y);
}

int previewColumn(int j) {
    const float ratioX = float(kWidth) / float(kPreviewWidth);
    const float p = float(j) * ratioX;
    float x = std::floor(p);
    if (int(x) % 2 == 0) x = std::ceil(p);
    if (int(x) % 2 == 0) x += 1.0f;
    return int(x);
}

// The grey level of a 16-bit sample: a square-root curve, 255 from 16,257 up.
uint8_t previewByte(uint16_t s) {
    double v = std::sqrt(4.0 * s);
    if (v > 255.0) v = 255.0;
    return uint8_t(v + 0.5);
}

// The bytes of rows [first, first + count) of a RAW-layout file, row k at
// byte k * kStrideBytes of out. What the file does not hold reads as zero.
constexpr size_t blockBytes(int count) { return size_t(kStrideBytes * uint64_t(count - 1) + kRowBytes); }

void readRows(const io::InputFile& file, int first, int count, uint8_t* out) {
    const size_t length = blockBytes(count);
    const size_t got = file.readAt(kSkipBytes + kStrideBytes * uint64_t(first), out, length);
    std::fill(out + got, out + length, uint8_t(0));
}

inline uint16_t sampleAt(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);  // little-endian, whatever the machine
}

// The samples of the 320 preview columns of one row, as grey RGB bytes.
void samplePreviewRow(const uint8_t* row, const std::array<int, kPreviewWidth>& columns, uint8_t* out) {
    for (int x : columns) {
        std::memset(out, previewByte(sampleAt(row + 2 * size_t(x))), 3);  // R, G and B alike
        out += 3;
    }
}

// Turns count samples in the file's byte order into host order, in place.
void samplesToHostOrder(uint16_t* samples, size_t count) {
    if (hostIsLittleEndian()) return;
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    for (size_t i = 0; i < count; ++i) samples[i] = sampleAt(bytes + 2 * i);
}

// Subtracts the dark frame's rows (file layout, row k at k * kStrideBytes)
// from count image rows; a sample never goes below 0.
void subtractDarkRows(uint16_t* rows, int count, const uint8_t* dark) {
    for (int k = 0; k < count; ++k) {
        uint16_t* out = rows + size_t(k) * kWidth;
        const uint8_t* d = dark + kStrideBytes * size_t(k);
        for (int c = 0; c < kWidth; ++c) {
            const uint16_t v = sampleAt(d + 2 * size_t(c));
            out[c] = v < out[c] ? uint16_t(out[c] - v) : uint16_t(0);
        }
    }
}

// Reads the image rows of raw (and of dark, when it is open) into image.
// Each block of rows is read straight into the image buffer at its place and
// its rows then closed up in place, dropping the gaps between them; the
// buffer has room for the gaps of one block beyond the image.
void extractRawImage(const io::InputFile& raw, const io::InputFile* dark, RawImage& image) {
    image.width = kWidth;
    image.height = kHeight;
    std::vector<uint8_t>& preview = image.preview;
    preview.assign(size_t(m8::kPreviewBytes), 0);
    std::array<int, kPreviewWidth> previewColumns{};
    for (int j = 0; j < kPreviewWidth; ++j) previewColumns[size_t(j)] = previewColumn(j);

    const size_t imageSamples = size_t(kWidth) * size_t(kHeight);
    const size_t gapSamples = (blockBytes(kRowsPerBlock) - kRowsPerBlock * kRowBytes) / 2;
    SampleBuffer& samples = image.samples;
    io::allocateLarge(samples, imageSamples + gapSamples);
    std::vector<uint8_t> darkBlock(dark != nullptr ? blockBytes(kRowsPerBlock) : 0);
    int nextPreviewRow = 0;  // index i of the next preview row

    for (int first = 0; first < kHeight; first += kRowsPerBlock) {
        const int count = std::min(kRowsPerBlock, kHeight - first);
        uint16_t* rows = samples.data() + size_t(first) * kWidth;
        auto* bytes = reinterpret_cast<uint8_t*>(rows);
        readRows(raw, first, count, bytes);
        for (int k = 0; k < count; ++k) {
            const uint8_t* row = bytes + kStrideBytes * size_t(k);
            // The preview comes from the samples before the dark frame is subtracted.
            if (nextPreviewRow < kPreviewHeight && first + k == previewRow(nextPreviewRow)) {
                samplePreviewRow(row, previewColumns, preview.data() + 3 * size_t(kPreviewWidth) * size_t(nextPreviewRow));
                ++nextPreviewRow;
            }
            // Row k moves down to k * kRowBytes; the rows after it lie further on still.
            if (k > 0) std::memmove(bytes + kRowBytes * size_t(k), row, kRowBytes);
        }
        samplesToHostOrder(rows, size_t(count) * kWidth);
        // The dark frame is never read past the RAW file's length; the
        // image rows lie inside it, so only a shorter BIA file runs out.
        if (dark != nullptr) {
            readRows(*dark, first, count, darkBlock.data());
            subtractDarkRows(rows, count, darkBlock.data());
        }
    }
    samples.resize(imageSamples);  // the room for the gaps goes; the buffer stays where it is
}

}  // namespace

MaybeFailure readRawImage(const std::string& folder, const std::string& rawName, const std::string& biaName,
                          RawImage& image, uint64_t minimumLength) {
    io::InputFile raw;
    if (!raw.open(folder + rawName)) return Failure{ErrorCode::RawNotFound, rawName};
    io::InputFile dark;
    if (!biaName.empty() && !dark.open(folder + biaName)) return Failure{ErrorCode::BiaDamaged, {}};
    if (raw.length() < minimumLength) return Failure{ErrorCode::RawDamaged, rawName};
    extractRawImage(raw, dark.isOpen() ? &dark : nullptr, image);
    return std::nullopt;
}
