// The RAW image reader: cuts the 3968 x 2646 image out of NAME.RAW, subtracts
// the dark frame of NAME.BIA and samples the 320 x 240 preview, in one pass.
//
// Only the bytes of the image rows are read, a block of rows at a time, and
// the samples go straight into the image buffer, which is allocated once at
// its final size: the file's samples are never held as a second frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/M8Geometry.h"
#include "input/RawImageReader.h"
#include "io/FileIO.h"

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

// Reads rows [first, first + count) of a RAW-layout file into block (row k
// at byte k * kStrideBytes). What the file does not hold reads as zero.
void readRows(const io::InputFile& file, int first, int count, std::vector<uint8_t>& block) {
    const uint64_t length = kStrideBytes * uint64_t(count - 1) + kRowBytes;
    const size_t got = file.readAt(kSkipBytes + kStrideBytes * uint64_t(first), block.data(), size_t(length));
    std::fill(block.begin() + std::ptrdiff_t(got), block.end(), uint8_t(0));
}

inline uint16_t sampleAt(const std::vector<uint8_t>& block, size_t byte) {
    return uint16_t(block[byte] | block[byte + 1] << 8);  // little-endian, whatever the machine
}

// Reads the image rows of raw (and of dark, when it is open) into image.
void extractRawImage(const io::InputFile& raw, const io::InputFile* dark, RawImage& image) {
    const bool subtract = dark != nullptr;

    image.width = kWidth;
    image.height = kHeight;
    std::vector<uint8_t>& preview = image.preview;
    preview.assign(size_t(m8::kPreviewBytes), 0);
    std::array<int, kPreviewWidth> previewColumns{};
    for (int j = 0; j < kPreviewWidth; ++j) previewColumns[size_t(j)] = previewColumn(j);

    std::vector<uint16_t> samples(size_t(kWidth) * size_t(kHeight));
    std::vector<uint8_t> rawBlock(size_t(kStrideBytes * (kRowsPerBlock - 1) + kRowBytes));
    std::vector<uint8_t> darkBlock(subtract ? rawBlock.size() : 0);
    int nextPreviewRow = 0;  // index i of the next preview row
    size_t previewAt = 0;

    for (int first = 0; first < kHeight; first += kRowsPerBlock) {
        const int count = std::min(kRowsPerBlock, kHeight - first);
        readRows(raw, first, count, rawBlock);
        // The dark frame is never read past the RAW file's length; the
        // image rows lie inside it, so only a shorter BIA file runs out.
        if (subtract) readRows(*dark, first, count, darkBlock);
        for (int k = 0; k < count; ++k) {
            const int r = first + k;
            const size_t rowAt = kStrideBytes * size_t(k);
            uint16_t* out = samples.data() + size_t(r) * kWidth;
            for (int c = 0; c < kWidth; ++c) {
                const uint16_t s = sampleAt(rawBlock, rowAt + 2 * size_t(c));
                if (subtract) {
                    const uint16_t d = sampleAt(darkBlock, rowAt + 2 * size_t(c));
                    out[c] = d < s ? uint16_t(s - d) : uint16_t(0);  // never below 0
                } else {
                    out[c] = s;
                }
            }
            // The preview comes from the samples before the dark frame is subtracted.
            if (nextPreviewRow < kPreviewHeight && r == previewRow(nextPreviewRow)) {
                for (int x : previewColumns) {
                    const uint8_t v = previewByte(sampleAt(rawBlock, rowAt + 2 * size_t(x)));
                    std::memset(preview.data() + previewAt, v, 3);  // R, G and B alike: a grey image
                    previewAt += 3;
                }
                ++nextPreviewRow;
            }
        }
    }

    image.samples = std::move(samples);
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
