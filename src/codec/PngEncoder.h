#pragma once
// The encoding of an RGB picture as a PNG file by the system's PNG library
// (libpng), in memory: the caller writes the bytes where they go.
#include <cstdint>
#include <functional>
#include <vector>

namespace codec {

// The PNG file (8 bits a channel, no interlacing) of a picture of width x
// height pixels whose rows are made as they are written: rowAt(y, pixels)
// puts row y's width x 3 bytes (red, green, blue) into pixels, and must not
// throw. Empty when the library failed (out of memory).
using RgbRowMaker = std::function<void(uint32_t y, uint8_t* pixels)>;
[[nodiscard]] std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const RgbRowMaker& rowAt);

}  // namespace codec
