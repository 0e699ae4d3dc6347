#pragma once
// The dither of the dark field fix: uniform values in [0, 1) from a small
// generator of its own (splitmix64), seeded from the image itself, so that
// the same input always gives the same bytes and no image's result depends
// on the images worked on before it or beside it.
#include <cstddef>
#include <cstdint>
#include <string>

class Dither {
public:
    explicit Dither(uint64_t seed) : state_(seed) {}

    // The seed of one image: its camera's serial number and its base name
    // (the file name without folder and extension), hashed.
    [[nodiscard]] static uint64_t seedFor(uint32_t camera, const std::string& imageName);

    // The next count draws of 16 random bits, four from each 64-bit step of
    // the generator. A draw k stands for the value u = k / 2^16 in [0, 1),
    // whose largest value, 1 - 2^-16, is never 1.
    void fill(uint16_t* out, size_t count);

private:
    uint64_t state_;
};
