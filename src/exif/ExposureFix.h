#pragma once
// Exposure values the camera stores imprecisely, corrected the same way for
// a JPG's EXIF and for a camera DNG.
#include <cstdint>

#include "tiff/Rational.h"

// Exposure bias rounded to thirds of a stop: the new numerator over 3
// (halves away from zero). A zero denominator carries no value: 0/3.
[[nodiscard]] int32_t exposureBiasThirds(int32_t numerator, int32_t denominator);

// The camera writes 1/6000, 1/3000 and 1/1500 s as 166, 333 and 666 over a
// power of ten; those become exact fractions, every other value stays.
[[nodiscard]] Rational correctedExposureTime(Rational exposureTime);
