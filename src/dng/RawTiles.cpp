/*
 * Cuts a raw image into lossless JPEG tiles through a band encoder, fed band by band or, in
 * compressRaw, with the whole image as one band.
 */
#include "dng/RawTiles.h"

#include <utility>

#include "codec/LosslessJpeg.h"

// The precision is chosen from the samples: a damaged RAW file's values
// above 14 bits are kept as they are, at 16 bits.
RawTileBands::RawTileBands(uint32_t width, uint32_t height, Scheduler* scheduler, codec::TileStreams* room)
    : width_(width),
      shape_(codec::tileShapeFor(width)),
      encoder_(width, height, shape_.width, shape_.length, codec::kChoosePrecision, scheduler,
               codec::kMosaicComponents, room) {}

bool RawTileBands::add(const uint16_t* rows, uint32_t rowCount) {
    // Rows are packed: row y starts at rows + y * width_.
    return encoder_.add(codec::SampleGrid16{rows, width_, width_, rowCount});
}

bool RawTileBands::add(const uint8_t* rows, uint32_t rowCount) {
    return encoder_.add(codec::SampleGrid8{rows, width_, width_, rowCount});
}

std::optional<RawTiles> RawTileBands::finish() {
    codec::EncodedTiles tiles = encoder_.finish();
    if (tiles.status != codec::EncodeStatus::Ok) return std::nullopt;
    return RawTiles{shape_.width, shape_.length, std::move(tiles.tiles)};
}

std::optional<RawTiles> compressRaw(const StripData& raw, uint32_t width, uint32_t height, Scheduler* scheduler,
                                    codec::TileStreams* room) {
    const size_t sampleBytes = raw.samples16 ? 2 : 1;
    // sampleBytes leads the product so that it is taken in size_t, not uint32_t: 6000 x 4000
    // 16-bit samples need 48,000,000 bytes.
    if (raw.data == nullptr || raw.available < sampleBytes * width * height) return std::nullopt;
    RawTileBands bands(width, height, scheduler, room);
    // The result of add can be dropped, since a failed encoder makes finish return nothing.
    if (raw.samples16) bands.add(static_cast<const uint16_t*>(raw.data), height);
    else bands.add(static_cast<const uint8_t*>(raw.data), height);
    // Tiles may still be in the making here; raw's block must stay until finish returns.
    return bands.finish();
}
