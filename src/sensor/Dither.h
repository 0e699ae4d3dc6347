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

    // The next count values, each a multiple of 2^-32 in [0, 1): two values
    // from each 64-bit draw.
    void fill(double* out, size_t count);

    // The value of 32 random bits: at most 1 - 2^-32, so never 1.
    [[nodiscard]] static double unitOf(uint32_t bits) { return static_cast<double>(bits) * 0x1p-32; }

private:
    uint64_t nextBits();

    uint64_t state_;
};
