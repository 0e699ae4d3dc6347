#include "sensor/Dither.h"

#include <cstdlib>
#include <ctime>

Dither::Dither() {
    std::srand(static_cast<unsigned>(std::clock()));
    for (int i = 0; i < 3; ++i) static_cast<void>(std::rand());
}

// The generator yields 0 to 2^31 - 1, but its largest values round to 2^31
// in single precision; they are held just below 1 so that a column with
// offset 0 never changes.
float Dither::next() {
    constexpr float belowOne = 0x1.fffffep-1f;
    const float u = static_cast<float>(std::rand()) / 2147483648.0f;
    return u < 1.0f ? u : belowOne;
}
