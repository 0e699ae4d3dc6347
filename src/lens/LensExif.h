#pragma once
// The EXIF values of a lens from the database: focal length, the f-number
// (the lens stop nearest to the camera's estimate) and the widest aperture.
// Used alike by the conversion and the repair.
#include <cstdint>
#include <optional>

#include "lens/LensDatabase.h"
#include "tiff/Rational.h"

struct LensExif {
    std::optional<Rational> focalLength;  // thousandths of a millimetre over 1000; none for a zoom
    uint32_t fNumber = 0;                 // 16.16 fixed point: the nearest stop, or the estimate
    std::optional<Rational> maxAperture;  // none for a lens listed without stops
};

// estimate: the camera's f-number estimate (fNumberEstimate of ApertureMath.h).
[[nodiscard]] LensExif lensExif(const Lens& lens, int32_t estimate);
