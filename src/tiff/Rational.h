/*
 * Keeps numerator and denominator as they are given, without reducing them; a default fraction is
 * 0/1.
 */
#pragma once
// The two fractions of TIFF: RATIONAL (unsigned) and SRATIONAL (signed).
#include <cstdint>

struct Rational {
    uint32_t numerator = 0;
    uint32_t denominator = 1;
};

struct SRational {
    int32_t numerator = 0;
    int32_t denominator = 1;
};

// Compares the parts, not the quotient: 1/2 and 2/4 differ, and a zero denominator needs no
// special case.
[[nodiscard]] constexpr bool operator==(const Rational& a, const Rational& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}
[[nodiscard]] constexpr bool operator!=(const Rational& a, const Rational& b) { return !(a == b); }
[[nodiscard]] constexpr bool operator==(const SRational& a, const SRational& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}
