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
    FlatField,    // a white diffuser through a 28 mm lens: wideLensShading, with photon noise
    WideScene,    // sceneSample through the same lens: the shading on an ordinary picture
};

// The shading of a 28 mm lens on the M8's sensor (27 x 18 mm, 6.8 um
// pixels) at (row, col) of the RAW frame, for the colour-filter site there:
// the relative illumination cos^4 of the angle at which the light arrives
// (0.56 at the corners, -0.83 EV), times a colour drift towards the corners
// that grows with the square of the distance from the centre, red up to
// +10% and blue down to -6% at the corners (the red cast of such lenses).
[[nodiscard]] double wideLensFalloff(int row, int col);
[[nodiscard]] double wideLensShading(int row, int col);

// The level of each colour-filter site of the flat field's centre: a grey
// surface gives the red and blue sites less than the green ones.
constexpr double kFlatCentreGreen = 9000.0;
// The lens byte of the MakerNote for the scenes of that lens: code 000011
// (Elmarit-M 28mm f/2.8), frame lines 28/90 mm.
constexpr uint8_t kWideLensByte = (3 << 2) | 1;

constexpr uint64_t kDefaultSceneSeed = 20260408;

// The sample of the scene at (row, col).
[[nodiscard]] uint16_t sceneValue(Scene scene, int row, int col, uint64_t seed = kDefaultSceneSeed);

// The same as an image for writePair and writeRawFile.
[[nodiscard]] ImageFill sceneFill(Scene scene, uint64_t seed = kDefaultSceneSeed);

// A frame of width x height samples, row after row without gaps.
[[nodiscard]] std::vector<uint16_t> makeScene(Scene scene, int width = kRawWidth, int height = kRawHeight,
                                              uint64_t seed = kDefaultSceneSeed);

}  // namespace fixtures
