#pragma once
// The dither of the dark field fix: uniform values in [0, 1) from a small
// generator of its own (splitmix64), seeded from the image itself, so that
// the same input always gives the same bytes and no image's result depends
// on the images worked on before it or beside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Compiler.h"

class Dither {
public:
    // unit: the widest vector version fill may use (every one gives the
    // same draws).
    explicit Dither(uint64_t seed, core::VectorUnit unit = core::widestVectorUnit())
        : state_(seed), unit_(core::usableVectorUnit(unit)) {}

    // The seed of one image: its camera's serial number and its base name
    // (the file name without folder and extension), hashed.
    [[nodiscard]] static uint64_t seedFor(uint32_t camera, const std::string& imageName);

    // The dither of one row of an image: its own generator, seeded from the
    // image's seed and the row index, so that the rows can be worked on in
    // any order and on any number of threads with the same result.
    [[nodiscard]] static Dither forRow(uint64_t imageSeed, size_t row);

    // The next count draws of 16 random bits, four from each 64-bit step of
    // the generator. A draw k stands for the value u = k / 2^16 in [0, 1),
    // whose largest value, 1 - 2^-16, is never 1.
    void fill(uint16_t* out, size_t count);

private:
    uint64_t state_;
    core::VectorUnit unit_;
};
