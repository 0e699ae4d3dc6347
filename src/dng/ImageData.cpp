/*
 * Gives the number of file bytes a block takes, taken from whichever of the four storage forms it
 * holds.
 */
#include "dng/ImageData.h"

uint64_t RawTiles::byteCount() const {
    uint64_t bytes = 0;
    for (const auto& stream : streams) bytes += stream.size();
    return bytes;
}

uint64_t blockLength(const ImageData& data) {
    // Zero padding counts too, so this can exceed available.
    if (const auto* strip = std::get_if<StripData>(&data)) return strip->length;
    if (const auto* streamed = std::get_if<StreamedStrip>(&data)) return streamed->length();
    if (const auto* tiles = std::get_if<RawTiles>(&data)) return tiles->byteCount();
    return std::get<JpegStream>(data).size;
}
