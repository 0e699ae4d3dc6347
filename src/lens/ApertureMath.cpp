/*
 * Turns camera and lens values into the integers that metadata fields hold. The functions share no
 * state; nearestApertureStop relies on its list being ascending.
 */
#include "lens/ApertureMath.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

int32_t fNumberEstimate(int32_t mn0311Numerator, int32_t mn0312Numerator) {
    // 32-bit wrap-around as the camera's values are meant, without signed overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(mn0311Numerator) - static_cast<uint32_t>(mn0312Numerator) +
                                285082u);
}

std::optional<int32_t> nearestApertureStop(const std::vector<int32_t>& apertures, int32_t estimate) {
    if (apertures.empty()) return std::nullopt;
    int64_t previous = 100000000;
    for (size_t i = 0; i < apertures.size(); ++i) {
        int64_t d = std::llabs(int64_t(apertures[i]) - int64_t(estimate));
        // In an ascending list the distance shrinks, then grows, so the first growth makes the
        // stop before it the nearest. A tie goes on: stops 100 and 200 with estimate 150 give 200.
        if (d > previous) return apertures[i == 0 ? 0 : i - 1];
        if (i + 1 == apertures.size()) return apertures[i];
        previous = d;
    }
    return apertures.back();
}

uint32_t maxApertureThousandths(int32_t smallestStop) {
    // 183501 (f/2.8) gives 2970.85, truncated to 2970.
    double v = std::log(smallestStop / 65536.0) * 2000.0 / std::log(2.0);
    return static_cast<uint32_t>(static_cast<int64_t>(std::trunc(v)));
}

uint32_t fNumberThousandths(int32_t fixedPoint) {
    if (fixedPoint <= 0) return 0;
    // The product needs 64 bits; 32768 is half the divisor, so 183501 gives 2800.
    return static_cast<uint32_t>((static_cast<uint64_t>(fixedPoint) * 1000u + 32768u) / 65536u);
}

int32_t focalLengthThousandths(double focalLengthMm) {
    double v = focalLengthMm * 1000.0 + 0.5;
    // Only a mistyped lensdb.ini holds such a lens; keep the conversion defined.
    if (std::isnan(v)) return 0;
    // Casting a double outside the int32_t range is undefined, so both ends saturate.
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

uint16_t focalLength35mm(const Rational& focalLength) {
    // Both parts are read as signed; 35000/1000 gives 47.05, stored as 47.
    const auto numerator = static_cast<int32_t>(focalLength.numerator);
    const auto denominator = static_cast<int32_t>(focalLength.denominator);
    if (denominator == 0) return 0;
    // Through 64 bits, so that no numerator can overflow the conversion;
    // the 16-bit field keeps the low bits.
    const auto value = static_cast<int64_t>(numerator * 1.33 / denominator + 0.5);
    return static_cast<uint16_t>(value);
}

uint16_t focalLength35mmOfLens(double focalLengthMm) {
    const double v = focalLengthMm * 1.33 + 0.5;
    // Written as a negated range test so that NaN, which fails every comparison, also gives 0.
    if (!(v > -9.0e18 && v < 9.0e18)) return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(v));
}
