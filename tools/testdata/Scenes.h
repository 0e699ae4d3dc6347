#pragma once
// Whole raw frames of known content, for the tests and for measuring the
// compression: a smooth picture, the same picture with photon noise, random
// 14-bit values, and flat frames. Every sample is a pure function of the
// scene, the seed and its position, so a frame is the same on every run and
// a tile can be recomputed alone.
#include <cstdint>
#include <vector>

#include "testdata/M8Pair.h"

namespace fixtures {

enum class Scene {
    Smooth,       // sceneSample: gradients, discs and bars, no noise
    PhotonNoise,  // Poisson-distributed counts around sceneSample
    UniformNoise, // independent uniform values 0 .. 16383
    Zero,         // every sample 0
    Full,         // every sample 16383
};

constexpr uint64_t kDefaultSceneSeed = 20260408;

// The sample of the scene at (row, col).
[[nodiscard]] uint16_t sceneValue(Scene scene, int row, int col, uint64_t seed = kDefaultSceneSeed);

// The same as an image for writePair and writeRawFile.
[[nodiscard]] ImageFill sceneFill(Scene scene, uint64_t seed = kDefaultSceneSeed);

// A frame of width x height samples, row after row without gaps.
[[nodiscard]] std::vector<uint16_t> makeScene(Scene scene, int width = kRawWidth, int height = kRawHeight,
                                              uint64_t seed = kDefaultSceneSeed);

}  // namespace fixtures
