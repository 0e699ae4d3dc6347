#pragma once
// The reading of the JPG's EXIF block.
#include <string>

#include "core/Error.h"
#include "exif/ExifRecord.h"

// Reads folder + jpgName whole and parses its EXIF block into exif.
// Failures, naming the JPG: 10 (it cannot be opened), 9 (no usable EXIF).
[[nodiscard]] MaybeFailure readJpgExif(const std::string& folder, const std::string& jpgName, ExifRecord& exif);
