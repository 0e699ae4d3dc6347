#include "cli/FlatFieldPicture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kMapWidth = 496;   // the RAW frame's 3968 columns / 8
constexpr uint32_t kMapHeight = 331;  // its 2646 rows / 8
constexpr uint32_t kBarHeight = 16;
constexpr uint32_t kGap = 4;
constexpr double kShiftShown = 4;     // how much stronger the colour is shown
constexpr double kLargestEv = 3;
constexpr double kLargestShift = 0.1;

// The gain of position p at (v, h), 0..1 down and across the frame, as the
// grid's points give it bilinearly.
double gainAt(const FlatFieldGrid& grid, int p, double v, double h) {
    const double i = v * (grid.rows - 1), j = h * (grid.columns - 1);
    const int i0 = std::min(int(i), grid.rows - 2), j0 = std::min(int(j), grid.columns - 2);
    const double di = i - i0, dj = j - j0;
    return (grid.gain(p, i0, j0) * (1 - dj) + grid.gain(p, i0, j0 + 1) * dj) * (1 - di) +
           (grid.gain(p, i0 + 1, j0) * (1 - dj) + grid.gain(p, i0 + 1, j0 + 1) * dj) * di;
}

uint8_t level(double v) { return uint8_t(std::lround(255 * std::clamp(v, 0.0, 1.0))); }

// A display's value of a relative brightness.
double shown(double brightness) { return std::pow(std::clamp(brightness, 0.0, 1.0), 1 / 2.2); }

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
    for (uint32_t y = 0; y < kMapHeight; ++y)
        for (uint32_t x = 0; x < kMapWidth; ++x) {
            const double v = (y + 0.5) / kMapHeight, h = (x + 0.5) / kMapWidth;
            const double green = (gainAt(grid, 1, v, h) + gainAt(grid, 2, v, h)) / 2;
            const double grey = shown(1 / green);
            const double red = green / gainAt(grid, 0, v, h) - 1, blue = green / gainAt(grid, 3, v, h) - 1;
            put(image, x, y, grey * (1 + kShiftShown * red), grey, grey * (1 + kShiftShown * blue));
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
