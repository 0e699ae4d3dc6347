#pragma once
// The cutting of a raw image into lossless JPEG tiles.
#include <cstdint>
#include <optional>

#include "codec/LosslessJpeg.h"
#include "core/Scheduler.h"
#include "dng/ImageData.h"

// The tiles of a width x height raw image whose rows come a band at a time
// (16-bit host-order samples or 8-bit codes), on the threads of scheduler
// (none: on the calling thread), each band's tiles made as it comes. room
// (none: fresh memory) holds an earlier image's tile streams, whose memory
// the tiles take over.
class RawTileBands {
public:
    RawTileBands(uint32_t width, uint32_t height, Scheduler* scheduler, codec::TileStreams* room = nullptr);

    // The rows of each tile of an image of this width: every band but the
    // last is a whole number of them.
    [[nodiscard]] static uint32_t tileLengthFor(uint32_t width) { return codec::tileShapeFor(width).length; }

    // The next rowCount rows, which must stay where they are until the next
    // call has returned (their tiles are made meanwhile); false once the
    // encoder failed.
    bool add(const uint16_t* rows, uint32_t rowCount);
    bool add(const uint8_t* rows, uint32_t rowCount);

    // Nothing unless every row came and the encoder could have the memory
    // it needed.
    [[nodiscard]] std::optional<RawTiles> finish();

private:
    uint32_t width_;
    codec::TileShape shape_;
    codec::TileBandEncoder encoder_;
};

// The tiles of the width x height image in raw: 16-bit host-order samples
// (raw.samples16) or 8-bit codes, on the threads of scheduler (none: on the calling thread).
// Nothing when the block holds fewer samples than the image or the encoder
// could not have the memory it needs. room (none: fresh memory) holds an
// earlier image's tile streams, whose memory the tiles take over.
[[nodiscard]] std::optional<RawTiles> compressRaw(const StripData& raw, uint32_t width, uint32_t height,
                                                  Scheduler* scheduler, codec::TileStreams* room = nullptr);
