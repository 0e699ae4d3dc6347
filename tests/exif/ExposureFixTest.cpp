/*
 * Checks, with tables of inputs and expected results, how an exposure bias is turned into whole
 * thirds and which exposure times are replaced by another fraction.
 */
#include "exif/ExposureFix.h"

#include <gtest/gtest.h>

TEST(ExposureFix, BiasRoundedToThirds) {
    struct Case { int32_t n, d, thirds; } cases[] = {
        {0, 1, 0}, {1, 3, 1}, {-2, 3, -2}, {-67, 100, -2}, {67, 100, 2}, {-1, 1, -3},
        {1, 6, 1},    // 0.5 third: halves away from zero
        {-1, 6, -1},
        {5, 0, 0},    // no usable value
        {2147483647, 1, 2147483647},  // clamped, never overflows
    };
    for (const auto& c : cases) EXPECT_EQ(exposureBiasThirds(c.n, c.d), c.thirds) << c.n << "/" << c.d;
}

TEST(ExposureFix, ExposureTimeFractions) {
    struct Case { Rational in, out; } cases[] = {
        {{166, 1000000}, {1, 6000}}, {{333, 100000}, {1, 3000}}, {{666, 7}, {1, 1500}},
        {{250, 1000000}, {250, 1000000}}, {{1, 60}, {1, 60}},
    };
    // 666/7 must give 1/1500 although its quotient is about 95, so the quotient cannot be what
    // decides. 250/1000000 must come back unreduced, as both fields are compared.
    for (const auto& c : cases) {
        Rational r = correctedExposureTime(c.in);
        EXPECT_EQ(r.numerator, c.out.numerator);
        EXPECT_EQ(r.denominator, c.out.denominator);
    }
}
