#pragma once
// Aperture and focal-length arithmetic shared by the conversion and the repair.
// Apertures are f-numbers in 16.16 fixed point (65536 = f/1).
#include <cstdint>
#include <optional>
#include <vector>

#include "tiff/Rational.h"

// The camera's f-number estimate from its two MakerNote light values
// (0x0311 and 0x0312 numerators); 285082 is about 4.35 in fixed point.
[[nodiscard]] int32_t fNumberEstimate(int32_t mn0311Numerator, int32_t mn0312Numerator);

// The lens stop nearest to the estimate: of two equally near stops the larger
// f-number; beyond the last stop the last one. Nothing for an empty list.
[[nodiscard]] std::optional<int32_t> nearestApertureStop(const std::vector<int32_t>& apertures, int32_t estimate);

// MaxApertureValue numerator (thousandths of an APEX value, 2 log2 N) of the
// lens's smallest f-number, as the low 32 bits of the truncated value.
[[nodiscard]] uint32_t maxApertureThousandths(int32_t smallestStop);

// An f-number in 16.16 fixed point as thousandths, rounded half up; 0 for
// a value of 0 or below.
[[nodiscard]] uint32_t fNumberThousandths(int32_t fixedPoint);

// A lens focal length in millimetres as thousandths (rounded half up).
[[nodiscard]] int32_t focalLengthThousandths(double focalLengthMm);

// FocalLengthIn35mmFilm on the M8's 1.33 crop sensor, from a focal length
// as a fraction (a converted pair: the JPG's value or the lens's
// thousandths): low 16 bits, 0 without a denominator.
[[nodiscard]] uint16_t focalLength35mm(const Rational& focalLength);
// The same from a lens's focal length in millimetres (a repaired DNG): 0,
// "unknown" in EXIF, for a value no lens has. The two round differently at
// the edges, and files written before keep their values, so both stay.
[[nodiscard]] uint16_t focalLength35mmOfLens(double focalLengthMm);
