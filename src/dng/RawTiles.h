#pragma once
// The cutting of a raw image into lossless JPEG tiles.
#include <cstdint>
#include <optional>

#include "codec/LosslessJpeg.h"
#include "core/Scheduler.h"
#include "dng/ImageData.h"

// The tiles of the width x height image in raw: 16-bit host-order samples
// (raw.samples16) or 8-bit codes, on the threads of scheduler (none: on the calling thread).
// Nothing when the block holds fewer samples than the image or the encoder
// could not have the memory it needs. room (none: fresh memory) holds an
// earlier image's tile streams, whose memory the tiles take over.
[[nodiscard]] std::optional<RawTiles> compressRaw(const StripData& raw, uint32_t width, uint32_t height,
                                                  Scheduler* scheduler, codec::TileStreams* room = nullptr);
