#pragma once
// The reading of the JPG's EXIF block.
//
// Only the start of the file and its last two bytes are read: the camera
// puts the Exif APP1 segment (at most 64 KiB, as every JPEG segment) right
// after the start marker, and the end marker shows that the file is whole.
// So memory and time stay bounded whatever the file's size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Error.h"
#include "exif/ExifRecord.h"

// How much of a JPG's start is read: room for the start marker, one segment
// of the largest size before the APP1 segment and an APP1 of the largest size.
constexpr size_t kJpgStartBytes = 256 * 1024;

// Reads folder + jpgName and parses its EXIF block into exif.
// Failures, naming the JPG: 10 (it cannot be opened), 9 (no usable EXIF).
[[nodiscard]] MaybeFailure readJpgExif(const std::string& folder, const std::string& jpgName, ExifRecord& exif);

// The same for a JPG's whole content in memory: exactly the bytes that the
// file reader would read are looked at.
[[nodiscard]] MaybeFailure readJpgExifBytes(const uint8_t* data, size_t length, const std::string& jpgName,
                                            ExifRecord& exif);
