/*
 * Computes mosaic frames one sample at a time. sceneValue takes a mean level for the position,
 * scales it by the lens shading in two of the scenes, and where photon noise is wanted draws a
 * Poisson count around it. The generator is rebuilt from seed, row and column for each sample, so
 * samples share no state and can be computed in any order. sceneFill and makeScene both go through
 * sceneValue.
 */
#include "testdata/Scenes.h"

#include <algorithm>
#include <cmath>

namespace fixtures {
namespace {

// SplitMix64: a small generator whose output depends only on its state, so
// the frames do not depend on the standard library's distributions.
class PixelRandom {
public:
    // The uint32_t casts keep a negative column from overwriting the row half, and the odd
    // multiplier keeps distinct positions distinct.
    PixelRandom(uint64_t seed, int row, int col)
        : state_(seed ^ (uint64_t(uint32_t(row)) << 32 | uint32_t(col)) * 0x9E3779B97F4A7C15ull) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }

private:
    uint64_t state_;
};

// A Poisson-distributed count of the given mean: by multiplication of
// uniforms for small means, by Hoermann's transformed rejection (PTRS)
// for larger ones.
uint32_t poisson(double mean, PixelRandom& random) {
    if (mean <= 0) return 0;
    if (mean < 10) {
        // Counts the uniforms multiplied before the product falls to e^-mean: at mean 1 the limit
        // is 0.368, and draws of 0.8, 0.6, 0.5 give 0.8, 0.48, 0.24, so k is 2.
        const double limit = std::exp(-mean);
        uint32_t k = 0;
        for (double p = random.uniform(); p > limit; p *= random.uniform()) ++k;
        return k;
    }
    const double root = std::sqrt(mean), logMean = std::log(mean);
    const double b = 0.931 + 2.53 * root;
    const double a = -0.059 + 0.02483 * b;
    const double inverseAlpha = 1.1239 + 1.1328 / (b - 3.4);
    const double acceptBelow = 0.9277 - 3.6224 / (b - 2);
    for (;;) {
        const double u = random.uniform() - 0.5, v = random.uniform();
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + mean + 0.43);
        if (us >= 0.07 && v <= acceptBelow) return uint32_t(k);
        // Must precede the logarithms: u = -0.5 makes us 0 and k minus infinity, which is rejected
        // here before lgamma and the unsigned cast.
        if (k < 0 || (us < 0.013 && v > us)) continue;
        // The right side is the log of the Poisson probability of k; logs avoid overflow in mean^k
        // and k!.
        if (std::log(v) + std::log(inverseAlpha) - std::log(a / (us * us) + b) <=
            -mean + k * logMean - std::lgamma(k + 1))
            return uint32_t(k);
    }
}

// The colour-filter site at (row, col): 0 red, 1 green, 2 blue (R G / G B).
int siteOf(int row, int col) {
    const bool evenRow = (row % 2) == 0, evenCol = (col % 2) == 0;
    return evenRow && evenCol ? 0 : (!evenRow && !evenCol ? 2 : 1);
}

// The distance of (row, col) from the frame's centre in millimetres, and
// that of the corner.
constexpr double kPixelPitchMm = 0.0068;
constexpr double kFocalLengthMm = 28.0;
double squaredDistanceMm(int row, int col) {
    const double dx = (col - (kRawWidth - 1) / 2.0) * kPixelPitchMm;
    const double dy = (row - (kRawHeight - 1) / 2.0) * kPixelPitchMm;
    return dx * dx + dy * dy;
}

// Clamps to 14 bits before narrowing, so a large count cannot wrap.
uint16_t clampedCount(double mean, PixelRandom& random) {
    return uint16_t(std::min<uint32_t>(poisson(mean, random), 16383));
}

}  // namespace

double wideLensFalloff(int row, int col) {
    // cos^2 is f^2 / (f^2 + d^2), without trigonometry: at the corner 784 / (784 + 262.8) = 0.749,
    // squared 0.561.
    const double f2 = kFocalLengthMm * kFocalLengthMm;
    const double cos2 = f2 / (f2 + squaredDistanceMm(row, col));
    return cos2 * cos2;
}

double wideLensShading(int row, int col) {
    const double corner = squaredDistanceMm(0, 0);
    // Near 0 at the centre and 1 at the corners, where a red site would get 1.10 * 0.561 = 0.617.
    const double rho2 = squaredDistanceMm(row, col) / corner;
    const double drift[3] = {1.0 + 0.10 * rho2, 1.0, 1.0 - 0.06 * rho2};
    return wideLensFalloff(row, col) * drift[siteOf(row, col)];
}

uint16_t sceneValue(Scene scene, int row, int col, uint64_t seed) {
    switch (scene) {
        case Scene::Smooth: return sceneSample(row, col);
        case Scene::PhotonNoise: {
            PixelRandom random(seed, row, col);
            return uint16_t(std::min<uint32_t>(poisson(sceneSample(row, col), random), 16383));
        }
        // The shift keeps the top 14 bits, so no clamp is needed.
        case Scene::UniformNoise: return uint16_t(PixelRandom(seed, row, col).next() >> 50);
        case Scene::Zero: return 0;
        case Scene::Full: return 16383;
        case Scene::FlatField: {
            const double siteLevel[3] = {0.55 * kFlatCentreGreen, kFlatCentreGreen, 0.7 * kFlatCentreGreen};
            PixelRandom random(seed, row, col);
            return clampedCount(siteLevel[siteOf(row, col)] * wideLensShading(row, col), random);
        }
        case Scene::WideScene: {
            PixelRandom random(seed, row, col);
            return clampedCount(sceneSample(row, col) * wideLensShading(row, col), random);
        }
    }
    return 0;
}

ImageFill sceneFill(Scene scene, uint64_t seed) {
    return [scene, seed](int row, int col) { return sceneValue(scene, row, col, seed); };
}

// A smaller size gives the top-left part of the full frame, not a scaled picture; the shading
// stays centred on the full frame.
std::vector<uint16_t> makeScene(Scene scene, int width, int height, uint64_t seed) {
    std::vector<uint16_t> frame(size_t(width) * size_t(height));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) frame[size_t(r) * size_t(width) + size_t(c)] = sceneValue(scene, r, c, seed);
    return frame;
}

}  // namespace fixtures
