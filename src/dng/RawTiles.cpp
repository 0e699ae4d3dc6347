#include "dng/RawTiles.h"

#include <algorithm>
#include <utility>

#include "codec/LosslessJpeg.h"

std::optional<RawTiles> compressRaw(const StripData& raw, uint32_t width, uint32_t height, Scheduler* scheduler,
                                    codec::TileStreams* room) {
    const size_t sampleBytes = raw.samples16 ? 2 : 1;
    if (raw.data == nullptr || raw.available < sampleBytes * width * height) return std::nullopt;
    const codec::TileShape shape = codec::tileShapeFor(width);
    // The precision is chosen from the samples: a damaged RAW file's values
    // above 14 bits are kept as they are, at 16 bits.
    codec::EncodedTiles tiles =
        raw.samples16
            ? codec::encodeTiles(codec::SampleGrid16{static_cast<const uint16_t*>(raw.data), width, width, height},
                                 shape.width, shape.length, codec::kChoosePrecision, scheduler,
                                 codec::kMosaicComponents, room)
            : codec::encodeTiles(codec::SampleGrid8{static_cast<const uint8_t*>(raw.data), width, width, height},
                                 shape.width, shape.length, codec::kChoosePrecision, scheduler,
                                 codec::kMosaicComponents, room);
    if (tiles.status != codec::EncodeStatus::Ok) return std::nullopt;
    return RawTiles{shape.width, shape.length, std::move(tiles.tiles)};
}
