#pragma once
// The EXIF values of a lens from the database: focal length, the f-number
// (the lens stop nearest to the camera's estimate) and the widest aperture,
// and the one place that writes them into a DNG's directories, for the
// conversion and the repair alike.
#include <array>
#include <cstdint>
#include <optional>

#include "lens/LensDatabase.h"
#include "tiff/Rational.h"
#include "tiff/TiffDirectory.h"

struct LensExif {
    std::optional<Rational> focalLength;  // thousandths of a millimetre over 1000; none for a zoom
    uint32_t fNumber = 0;                 // 16.16 fixed point: the nearest stop, or the estimate
    std::optional<Rational> maxAperture;  // none for a lens listed without stops
};

// estimate: the camera's f-number estimate (fNumberEstimate of ApertureMath.h).
[[nodiscard]] LensExif lensExif(const Lens& lens, int32_t estimate);

// The lens's range as EXIF's LensSpecification and DNG's LensInfo hold it:
// shortest and longest focal length in millimetres, then the smallest
// f-number at each of them. A value the database does not give is 0/0, as
// both allow: the focal lengths of a zoom, whose entry has none, and the
// f-numbers of an entry without stops. A database entry has one list of
// stops for the lens at every focal length (the coded M zooms keep their
// aperture through the range), so its first stop is the widest at both ends.
[[nodiscard]] std::array<Rational, 4> lensRange(const Lens& lens);

// Writes the lens's entries. Into the EXIF directory: LensMake, LensModel,
// LensSerialNumber (when the database gives one), FNumber (numerator as
// lensExif gives it, over fNumberDenominator), FocalLength and
// MaxApertureValue where the database gives them (else the directory keeps
// what it holds) and LensSpecification; into IFD0 the same range as
// LensInfo. FocalLengthIn35mmFilm is the caller's: a conversion keeps the
// JPG's own value, a repair takes the lens's. Returns the values written.
LensExif writeLensEntries(tiff::TiffDirectory& exif, tiff::TiffDirectory& ifd0, const Lens& lens, int32_t estimate,
                          uint32_t fNumberDenominator);
