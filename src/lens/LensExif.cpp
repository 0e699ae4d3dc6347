#include "lens/LensExif.h"

#include "lens/ApertureMath.h"
#include "tiff/Tags.h"

namespace {
constexpr uint32_t kThousandths = 1000;
}

LensExif lensExif(const Lens& lens, int32_t estimate) {
    LensExif exif;
    // A lens listed without a focal length (a zoom, whose focal length in use
    // only the camera knows) gives none: the camera's value stands then.
    if (lens.focalLength > 0)
        exif.focalLength = Rational{static_cast<uint32_t>(focalLengthThousandths(lens.focalLength)), kThousandths};
    // A lens entry without stops gives no f-number and no widest aperture:
    // the camera's values stand then.
    exif.fNumber = static_cast<uint32_t>(nearestApertureStop(lens.apertures, estimate).value_or(estimate));
    if (!lens.apertures.empty()) {
        const int32_t widest = lens.apertures.front();
        // Below f/1 the APEX value is negative, which the unsigned rational
        // cannot hold: such a lens is written as f/1 (APEX 0), the nearest
        // value the field can carry.
        exif.maxAperture = Rational{widest < 65536 ? 0u : maxApertureThousandths(widest), kThousandths};
    }
    return exif;
}

std::array<Rational, 4> lensRange(const Lens& lens) {
    constexpr Rational unknown{0, 0};
    Rational focal = unknown;
    if (lens.focalLength > 0)
        focal = Rational{static_cast<uint32_t>(focalLengthThousandths(lens.focalLength)), kThousandths};
    Rational widest = unknown;
    // In thousandths, which hold the database's decimal f-numbers exactly;
    // a stop of 0 or below (a mistyped entry) is no f-number.
    if (!lens.apertures.empty() && lens.apertures.front() > 0)
        widest = Rational{fNumberThousandths(lens.apertures.front()), kThousandths};
    return {focal, focal, widest, widest};
}

LensExif writeLensEntries(tiff::TiffDirectory& exif, tiff::TiffDirectory& ifd0, const Lens& lens, int32_t estimate,
                          uint32_t fNumberDenominator) {
    exif.setAscii(tag::LensMake, lens.maker);
    exif.setAscii(tag::LensModel, lens.model);
    if (!lens.serialNo.empty()) exif.setAscii(tag::LensSerialNumber, lens.serialNo);
    const LensExif values = lensExif(lens, estimate);
    if (values.focalLength) exif.setRational(tag::FocalLength, *values.focalLength);
    exif.setRational(tag::FNumber, {values.fNumber, fNumberDenominator});
    if (values.maxAperture) exif.setRational(tag::MaxApertureValue, *values.maxAperture);
    const std::array<Rational, 4> range = lensRange(lens);
    exif.setRationals(tag::LensSpecification, {range.begin(), range.end()});
    ifd0.setRationals(tag::LensInfo, {range.begin(), range.end()});
    return values;
}
