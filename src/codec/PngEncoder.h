#pragma once
// The encoding of an RGB picture as a PNG file by the system's PNG library
// (libpng), in memory: the caller writes the bytes where they go.
#include <cstdint>
#include <vector>

#include "codec/JpegDecoder.h"

namespace codec {

// The PNG file of image (8 bits a channel, no interlacing, the library's
// default compression); empty when the library failed (out of memory).
[[nodiscard]] std::vector<uint8_t> encodePng(const RgbImage& image);

}  // namespace codec
