#pragma once
// The data block of one image directory of a DNG file, in the storage the
// file gives it: one strip, lossless JPEG tiles, or a JPEG stream. The
// layout sets the directory's storage entries from its block, so the two
// always agree.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "core/Error.h"

// One uncompressed strip: the bytes at hand and the length the file
// reserves for it (missing bytes are written as zeros, extra bytes are not
// written). samples16 marks 16-bit host-order samples, which go into the
// file least significant byte first. The strip does not own its bytes:
// whoever made the tree keeps them alive until the file is written.
struct StripData {
    const void* data = nullptr;
    size_t available = 0;
    size_t length = 0;
    bool samples16 = false;
    // The raw mosaic image, which -z stores in lossless JPEG tiles instead.
    bool rawMosaic = false;
    // Where set, called with a range begin..end of the bytes before they are
    // written or read, in increasing order: the maker may still be making
    // them, on other threads, and returns once they are made.
    std::function<void(size_t begin, size_t end)> prepare = nullptr;
};

// An uncompressed strip of 16-bit samples or 8-bit codes that is not held in
// memory: its maker gives it a block of rows at a time as the file is
// written. rows(first, count) returns rows first to first + count - 1 (count
// at most rowsPerBlock) as host-order samples, valid until the call after
// its next one (so that the raw image's digest goes on while the next block
// is made), or the failure that ends the write (an input that came up
// short). A strip of 8-bit codes gives its rows through codes instead, in
// the same way, and leaves rows empty.
struct StreamedStrip {
    size_t rowSamples = 0;
    size_t rowCount = 0;
    size_t rowsPerBlock = 1;
    std::function<Expected<const uint16_t*>(size_t first, size_t count)> rows;
    // The raw mosaic image, as StripData::rawMosaic.
    bool rawMosaic = false;
    std::function<Expected<const uint8_t*>(size_t first, size_t count)> codes = nullptr;

    [[nodiscard]] size_t sampleBytes() const { return codes ? 1 : 2; }
    [[nodiscard]] size_t length() const { return sampleBytes() * rowSamples * rowCount; }
};

// The raw image as lossless JPEG tiles (Compression 7): the camera's
// samples bit for bit in about half the bytes.
struct RawTiles {
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    std::vector<std::vector<uint8_t>> streams;  // one per tile, left to right, then top to bottom

    [[nodiscard]] uint64_t byteCount() const;
};

// A complete baseline JPEG stream in one strip (Compression 7). Like a
// strip it refers to bytes that its maker keeps alive.
struct JpegStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

using ImageData = std::variant<StripData, StreamedStrip, RawTiles, JpegStream>;

// The bytes the file holds for a block.
[[nodiscard]] uint64_t blockLength(const ImageData& data);
