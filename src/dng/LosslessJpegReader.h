#pragma once
// The reading of a lossless JPEG stream (ITU-T T.81 process 14: SOF3,
// Huffman coded, predictors 1 to 7, 1 to 4 interleaved components), as a
// DNG stores compressed raw tiles, strips and the tiles of -z. Every byte is
// read through the bounds-checked reader; a stream that is cut short or
// breaks the format gives nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "io/ByteReader.h"

struct LosslessJpegImage {
    uint32_t width = 0;   // samples per line: the frame's width times its components
    uint32_t height = 0;  // lines
    std::vector<uint16_t> samples;  // line after line, the components of each column side by side
};

// No frame of more samples than this is decoded (a hostile header could
// ask for gigabytes).
inline constexpr uint64_t kMaxLosslessSamples = uint64_t(1) << 26;

// The stream's samples, or nothing when it is no lossless JPEG stream this
// reader takes (restart intervals are taken; hierarchical and arithmetic
// coded ones are not).
[[nodiscard]] std::optional<LosslessJpegImage> readLosslessJpeg(const io::ByteReader& stream);
