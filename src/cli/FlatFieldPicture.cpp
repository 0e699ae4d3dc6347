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

// The gains of position p along each grid row, each between the grid's
// columns for each column of the picture (along[(p * rows + i) * width + x]):
// the picture's rows then only blend two of them, in the same order of
// operations as blending the four points at once.
std::vector<double> gainsAlongRows(const FlatFieldGrid& grid, const std::vector<Between>& across) {
    const size_t width = across.size();
    std::vector<double> along(size_t(kCfaPositions) * size_t(grid.rows) * width);
    double* out = along.data();
    for (int p = 0; p < kCfaPositions; ++p)
        for (int i = 0; i < grid.rows; ++i)
            for (const Between& h : across) {
                const double dj = h.toNext;
                *out++ = grid.gain(p, i, h.first) * (1 - dj) + grid.gain(p, i, h.first + 1) * dj;
            }
    return along;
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
    const std::vector<double> along = gainsAlongRows(grid, across);
    const auto gainAt = [&](int p, int i, uint32_t x) {
        return along[(size_t(p) * size_t(grid.rows) + size_t(i)) * kMapWidth + x];
    };
    for (uint32_t y = 0; y < kMapHeight; ++y) {
        const Between v = between((y + 0.5) / kMapHeight, grid.rows);
        const int i0 = v.first;
        const double di = v.toNext;
        const auto blended = [&](int p, uint32_t x) {
            return gainAt(p, i0, x) * (1 - di) + gainAt(p, i0 + 1, x) * di;
        };
        for (uint32_t x = 0; x < kMapWidth; ++x) {
            const double green = (blended(1, x) + blended(2, x)) / 2;
            const double grey = shown(1 / green);
            const double red = green / blended(0, x) - 1, blue = green / blended(3, x) - 1;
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
