#include "exif/ExposureFix.h"

#include <cmath>

int32_t exposureBiasThirds(int32_t numerator, int32_t denominator) {
    if (denominator == 0) return 0;
    double thirds = std::round(static_cast<double>(numerator) / denominator * 3.0);
    // Only a hand-made file can hold a bias this large; keep it representable.
    if (thirds > 2147483647.0) return 2147483647;
    if (thirds < -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(thirds);
}

Rational correctedExposureTime(Rational t) {
    switch (t.numerator) {
        case 166: return {1, 6000};
        case 333: return {1, 3000};
        case 666: return {1, 1500};
        default: return t;
    }
}
