#include "cli/FlatFieldPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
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
    float toNext;
};
Between between(double rel, int points) {
    const double at = rel * (points - 1);
    const int first = std::min(int(at), points - 2);
    return {first, float(at - first)};
}

// A display's value (0..1) of a relative brightness.
double shown(double brightness) { return std::pow(std::clamp(brightness, 0.0, 1.0), 1 / 2.2); }

// The colour of one grid point, red, green and blue on the scale 0..255
// (not yet held within it): the falloff as grey, the colour shift as the
// red and blue part.
std::array<float, 3> colourOfPoint(const FlatFieldGrid& grid, int i, int j) {
    const double green = (double(grid.gain(1, i, j)) + grid.gain(2, i, j)) / 2;
    const double grey = 255 * shown(1 / green);
    const double red = green / grid.gain(0, i, j) - 1, blue = green / grid.gain(3, i, j) - 1;
    return {float(grey * (1 + kShiftShown * red)), float(grey), float(grey * (1 + kShiftShown * blue))};
}

// The colours of each grid row along the picture's columns
// (along[(i * kMapWidth + x) * 3 + c]), between its points: the picture's
// rows then blend two of them. The colours are blended, not the gains: a
// lens's surface changes so little between two points that the colours of
// its gains lie on a straight line there to well within a level, and the
// display curve and the divisions are then worked out for the grid's 759
// points instead of for each of the picture's 164,000 pixels.
std::vector<float> coloursAlongRows(const FlatFieldGrid& grid, const std::vector<Between>& across) {
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < grid.rows; ++i)
        for (int j = 0; j < grid.columns; ++j) points.push_back(colourOfPoint(grid, i, j));
    std::vector<float> along(size_t(grid.rows) * kMapWidth * 3);
    float* out = along.data();
    for (int i = 0; i < grid.rows; ++i)
        for (const Between& h : across) {
            const auto& left = points[size_t(i) * size_t(grid.columns) + size_t(h.first)];
            const auto& right = points[size_t(i) * size_t(grid.columns) + size_t(h.first) + 1];
            for (size_t c = 0; c < 3; ++c) *out++ = left[c] * (1 - h.toNext) + right[c] * h.toNext;
        }
    return along;
}

// The blend of two rows of values on the scale 0..255 (lower's weight
// weight) as the picture's levels, held within the scale. Rounded before it
// is held: the same levels, and a loop the compiler works on many values
// at once (the values of gains within 0.5..8 lie far inside a whole
// number's range).
void putLevels(uint8_t* pixels, const float* upper, const float* lower, float weight, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const auto rounded = int32_t(upper[k] * (1 - weight) + lower[k] * weight + 0.5f);
        pixels[k] = uint8_t(std::clamp(rounded, 0, 255));
    }
}

// A bar of the scale's rows: the upper half's from colourAt(share across),
// the lower half's the same with the ticks (black) at the shares given.
template <typename ColourAt>
std::array<std::vector<uint8_t>, 2> barRows(ColourAt colourAt, std::initializer_list<double> ticks) {
    std::vector<float> values(size_t(kMapWidth) * 3);
    for (uint32_t x = 0; x < kMapWidth; ++x) {
        const auto colour = colourAt((x + 0.5) / kMapWidth);
        std::copy(colour.begin(), colour.end(), values.begin() + std::ptrdiff_t(x) * 3);
    }
    std::array<std::vector<uint8_t>, 2> rows;
    rows[0].resize(values.size());
    putLevels(rows[0].data(), values.data(), values.data(), 0, values.size());
    rows[1] = rows[0];
    for (double share : ticks) {
        const auto x = std::min(kMapWidth - 1, uint32_t(share * kMapWidth));
        std::fill_n(rows[1].begin() + std::ptrdiff_t(x) * 3, 3, uint8_t(0));
    }
    return rows;
}

}  // namespace

FlatFieldPicture::FlatFieldPicture(const FlatFieldGrid& grid) : rows_(grid.rows) {
    std::vector<Between> across(kMapWidth);
    for (uint32_t x = 0; x < kMapWidth; ++x) across[x] = between((x + 0.5) / kMapWidth, grid.columns);
    along_ = coloursAlongRows(grid, across);
    evBar_ = barRows(
        [](double share) {
            const auto grey = float(255 * shown(std::exp2(-kLargestEv * share)));
            return std::array<float, 3>{grey, grey, grey};
        },
        {0.0, 1 / kLargestEv, 2 / kLargestEv, 1.0});  // each stop
    shiftBar_ = barRows(
        [](double share) {
            const double shift = kLargestShift * (2 * share - 1);
            return std::array<float, 3>{float(127.5 * (1 + kShiftShown * shift)), 127.5f, 127.5f};
        },
        {0.0, 0.5, 1.0});  // -10%, 0, +10%
}

uint32_t FlatFieldPicture::width() { return kMapWidth; }
uint32_t FlatFieldPicture::height() { return kMapHeight + 3 * kGap + 2 * kBarHeight; }

void FlatFieldPicture::row(uint32_t y, uint8_t* pixels) const {
    const size_t rowValues = size_t(kMapWidth) * 3;
    if (y < kMapHeight) {
        const Between v = between((y + 0.5) / kMapHeight, rows_);
        const float* upper = along_.data() + size_t(v.first) * rowValues;
        putLevels(pixels, upper, upper + rowValues, v.toNext, rowValues);
        return;
    }
    const uint32_t evTop = kMapHeight + kGap, shiftTop = evTop + kBarHeight + kGap;
    const auto inBar = [&](uint32_t top) { return y >= top && y < top + kBarHeight; };
    const auto half = [&](uint32_t top) { return size_t(y >= top + kBarHeight / 2); };
    if (inBar(evTop)) {
        std::copy(evBar_[half(evTop)].begin(), evBar_[half(evTop)].end(), pixels);
    } else if (inBar(shiftTop)) {
        std::copy(shiftBar_[half(shiftTop)].begin(), shiftBar_[half(shiftTop)].end(), pixels);
    } else {
        std::fill_n(pixels, rowValues, uint8_t(0));
    }
}

codec::RgbImage flatFieldPicture(const FlatFieldGrid& grid) {
    const FlatFieldPicture picture(grid);
    codec::RgbImage image;
    image.width = FlatFieldPicture::width();
    image.height = FlatFieldPicture::height();
    image.pixels.resize(size_t(image.width) * image.height * 3);
    for (uint32_t y = 0; y < image.height; ++y) picture.row(y, image.pixels.data() + size_t(y) * image.width * 3);
    return image;
}
