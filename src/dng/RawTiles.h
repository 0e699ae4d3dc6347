#pragma once
// The raw image of a DNG as lossless JPEG tiles (Compression 7): the camera's
// samples bit for bit in about half the bytes.
#include <cstdint>
#include <optional>
#include <vector>

struct ImageBlock;

struct RawTiles {
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    std::vector<std::vector<uint8_t>> streams;  // one per tile, left to right, then top to bottom

    [[nodiscard]] uint64_t byteCount() const;
};

// The tiles of the width x height image in raw: 16-bit host-order samples
// (raw.samples16) or 8-bit codes, on threadCount threads (0 counts as 1).
// Nothing when the block holds fewer samples than the image or the encoder
// could not have the memory it needs.
[[nodiscard]] std::optional<RawTiles> compressRaw(const ImageBlock& raw, uint32_t width, uint32_t height,
                                                  unsigned threadCount);
