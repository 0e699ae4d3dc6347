#pragma once
// The EXIF values of a lens from the database: focal length, the f-number
// (the lens stop nearest to the camera's estimate) and the widest aperture,
// and the one place that writes them into a DNG's directories, for the
// conversion and the repair alike.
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

// Writes the lens's entries into the EXIF directory: LensMake, LensModel,
// LensSerialNumber (when the database gives one), FNumber (numerator as
// lensExif gives it, over fNumberDenominator) and FocalLength and
// MaxApertureValue where the database gives them; an entry the database
// gives no value for keeps what the directory holds. FocalLengthIn35mmFilm
// is the caller's: a conversion keeps the JPG's own value, a repair takes
// the lens's. Returns the values written.
LensExif writeLensEntries(tiff::TiffDirectory& exif, const Lens& lens, int32_t estimate,
                          uint32_t fNumberDenominator);
