#pragma once
// The RAW image reader: cuts the 3968 x 2646 image out of NAME.RAW,
// subtracts the dark frame of NAME.BIA and samples the 320 x 240 preview.
#include <cstdint>
#include <string>

#include "core/Error.h"
#include "input/RawImage.h"

// The end of the last image sample: a shorter RAW file lacks some of them.
constexpr uint64_t kRawFileMinBytes = 21041084;

// Reads folder + rawName into image; with a biaName (not empty) its dark
// frame is subtracted. Failures: 6 (the RAW file cannot be opened) and 8
// (it is shorter than minimumLength) name the RAW file; 16 (no dark frame) names none.
[[nodiscard]] MaybeFailure readRawImage(const std::string& folder, const std::string& rawName,
                                        const std::string& biaName, RawImage& image,
                                        uint64_t minimumLength = kRawFileMinBytes);
