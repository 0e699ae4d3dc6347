#pragma once
// The JPG's EXIF reader driven with bytes in memory, as the tests hand them:
// a whole JPEG, or an Exif block alone. Both go through the one entry the
// program itself uses, which reads the start of a file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exif/ExifReader.h"

namespace testsupport {

// A whole JPEG file (FF D8 ... FF D9) held in memory.
inline ExifStatus readJpegExif(const uint8_t* data, size_t length, ExifRecord& record) {
    return readJpegStartExif(data, length, endsWithEndMarker(data, length), record);
}

// An Exif block (from its "Exif" signature) of which only the first length
// bytes are at hand, as the APP1 segment of a JPEG that ends there. The
// segment claims the reader's smallest length, 16, so that a block of at
// least 14 bytes is bounded by the bytes at hand alone; a shorter one is a
// damaged segment.
inline ExifStatus readExifBlock(const uint8_t* block, size_t length, ExifRecord& record) {
    std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10};
    jpeg.insert(jpeg.end(), block, block + length);
    return readJpegStartExif(jpeg.data(), jpeg.size(), true, record);
}

}  // namespace testsupport
