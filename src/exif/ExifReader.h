#pragma once
// The EXIF reader of the JPG: finds the APP1 Exif block, walks IFD0 and the
// EXIF sub-IFD and keeps the tags the converter carries over.
#include <cstddef>
#include <cstdint>

#include "exif/ExifRecord.h"

// What the reader found.
enum class ExifStatus { Ok, NotJpeg, NoExif, UnknownByteOrder, Corrupt };

// Reads the EXIF of a JPEG file (FF D8 ... FF D9) of which the first bytes
// are at hand (the whole file, or its start): data holds them, endMarker
// tells whether the file's last two bytes are FF D9. The first APP1 segment
// must be the Exif block. Every read is bounded by the bytes at hand as it
// would be by the whole file's. The record is reset once the file is seen to
// be a JPEG.
[[nodiscard]] ExifStatus readJpegStartExif(const uint8_t* data, size_t length, bool endMarker, ExifRecord& record);

// True when the buffer's last two bytes are the JPEG end marker FF D9.
[[nodiscard]] bool endsWithEndMarker(const uint8_t* data, size_t length);
