#include "cli/FlatFieldPicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kMapWidth = 496;   // the RAW frame's 3968 columns / 8
constexpr uint32_t kMapHeight = 331;  // its 2646 rows / 8
constexpr uint32_t kBarHeight = 16;
constexpr uint32_t kGap = 4;
constexpr double kShiftShown = 4;     // how much stronger the colour is shown
constexpr double kLargestEv = 3;
constexpr double kLargestShift = 0.1;

// Where a point of the picture lies between the grid's points along one
// direction (rel 0..1 across the frame): the point before it and how far
// towards the next.
struct Between {
    int first;
    double toNext;
};
Between between(double rel, int points) {
    const double at = rel * (points - 1);
    const int first = std::min(int(at), points - 2);
    return {first, at - first};
}

// The gain of position p between the grid's points, bilinearly.
double gainAt(const FlatFieldGrid& grid, int p, Between v, Between h) {
    const int i0 = v.first, j0 = h.first;
    const double di = v.toNext, dj = h.toNext;
    return (grid.gain(p, i0, j0) * (1 - dj) + grid.gain(p, i0, j0 + 1) * dj) * (1 - di) +
           (grid.gain(p, i0 + 1, j0) * (1 - dj) + grid.gain(p, i0 + 1, j0 + 1) * dj) * di;
}

uint8_t level(double v) { return uint8_t(255 * std::clamp(v, 0.0, 1.0) + 0.5); }

// A display's value of a relative brightness: from a table of the curve
// at 4096 points, between them along a straight line (within 1/4000 of the
// curve above 1/64, where the picture's greys lie; a pow() for each pixel
// took longer than all the measuring).
double shown(double brightness) {
    constexpr int kPoints = 4096;
    static const std::vector<double> curve = [] {
        std::vector<double> values(kPoints + 1);
        for (int k = 0; k <= kPoints; ++k) values[size_t(k)] = std::pow(double(k) / kPoints, 1 / 2.2);
        return values;
    }();
    const double at = std::clamp(brightness, 0.0, 1.0) * kPoints;
    const int k = std::min(int(at), kPoints - 1);
    return curve[size_t(k)] + (curve[size_t(k) + 1] - curve[size_t(k)]) * (at - k);
}

void put(codec::RgbImage& image, uint32_t x, uint32_t y, double r, double g, double b) {
    uint8_t* px = image.pixels.data() + (size_t(y) * image.width + x) * 3;
    px[0] = level(r);
    px[1] = level(g);
    px[2] = level(b);
}

}  // namespace

codec::RgbImage flatFieldPicture(const FlatFieldGrid& grid) {
    codec::RgbImage image;
    image.width = kMapWidth;
    image.height = kMapHeight + 3 * kGap + 2 * kBarHeight;
    image.pixels.assign(size_t(image.width) * image.height * 3, 0);
    std::vector<Between> across(kMapWidth);
    for (uint32_t x = 0; x < kMapWidth; ++x) across[x] = between((x + 0.5) / kMapWidth, grid.columns);
    for (uint32_t y = 0; y < kMapHeight; ++y) {
        const Between v = between((y + 0.5) / kMapHeight, grid.rows);
        for (uint32_t x = 0; x < kMapWidth; ++x) {
            const Between h = across[x];
            const double green = (gainAt(grid, 1, v, h) + gainAt(grid, 2, v, h)) / 2;
            const double grey = shown(1 / green);
            const double red = green / gainAt(grid, 0, v, h) - 1, blue = green / gainAt(grid, 3, v, h) - 1;
            put(image, x, y, grey * (1 + kShiftShown * red), grey, grey * (1 + kShiftShown * blue));
        }
    }
    const uint32_t evTop = kMapHeight + kGap, shiftTop = evTop + kBarHeight + kGap;
    for (uint32_t x = 0; x < kMapWidth; ++x) {
        const double share = (x + 0.5) / kMapWidth;
        const double grey = shown(std::exp2(-kLargestEv * share));
        const double shift = kLargestShift * (2 * share - 1);
        for (uint32_t y = 0; y < kBarHeight; ++y) {
            put(image, x, evTop + y, grey, grey, grey);
            put(image, x, shiftTop + y, 0.5 * (1 + kShiftShown * shift), 0.5, 0.5);
        }
    }
    // The ticks: each stop, and -10%, 0, +10%; black, the lower half of each bar.
    const auto tick = [&](double share, uint32_t top) {
        const auto x = std::min(kMapWidth - 1, uint32_t(share * kMapWidth));
        for (uint32_t y = top + kBarHeight / 2; y < top + kBarHeight; ++y) put(image, x, y, 0, 0, 0);
    };
    for (int ev = 0; ev <= int(kLargestEv); ++ev) tick(ev / kLargestEv, evTop);
    for (double share : {0.0, 0.5, 1.0}) tick(share, shiftTop);
    return image;
}
