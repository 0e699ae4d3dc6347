#pragma once
// The EXIF reader of the JPG: finds the APP1 Exif block, walks IFD0 and the
// EXIF sub-IFD and keeps the tags the converter carries over.
#include <cstddef>
#include <cstdint>

#include "exif/ExifRecord.h"

// What the reader found.
enum class ExifStatus { Ok, NotJpeg, NoExif, UnknownByteOrder, Corrupt };

// Reads a whole JPEG file (FF D8 ... FF D9): the first APP1 segment must be
// the Exif block. The record is reset once the file is seen to be a JPEG.
[[nodiscard]] ExifStatus readJpegExif(const uint8_t* data, size_t length, ExifRecord& record);
// Reads from the "Exif" signature on; length runs to the end of the buffer.
// The record is not reset: found fields replace what it holds.
[[nodiscard]] ExifStatus readExifSegment(const uint8_t* data, size_t length, ExifRecord& record);
