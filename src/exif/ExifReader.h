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

// The same for a JPEG of which only the first bytes are at hand: data holds
// them, endMarker tells whether the file's last two bytes are FF D9. Every
// read is bounded by the bytes at hand as it would be by the whole file's.
[[nodiscard]] ExifStatus readJpegStartExif(const uint8_t* data, size_t length, bool endMarker, ExifRecord& record);

// True when the buffer's last two bytes are the JPEG end marker FF D9.
[[nodiscard]] bool endsWithEndMarker(const uint8_t* data, size_t length);
// Reads from the "Exif" signature on; length runs to the end of the buffer.
// The record is not reset: found fields replace what it holds.
[[nodiscard]] ExifStatus readExifSegment(const uint8_t* data, size_t length, ExifRecord& record);
