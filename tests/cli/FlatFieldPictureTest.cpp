#include "cli/FlatFieldPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A lens's flat field: green falls off by 1 EV towards the corners, red
// less towards the top left (which the picture shows red), blue a little
// more towards every corner.
FlatFieldGrid wideLensGrid() {
    FlatFieldGrid grid;
    grid.rows = kFlatGridRows;
    grid.columns = kFlatGridColumns;
    for (int i = 0; i < grid.rows; ++i)
        for (int j = 0; j < grid.columns; ++j) {
            const double v = 2.0 * i / (grid.rows - 1) - 1, h = 2.0 * j / (grid.columns - 1) - 1;
            const double green = 1 + (v * v + h * h) / 2;
            const double topLeft = std::max(0.0, -v - h) / 2;
            const float gains[kCfaPositions] = {float(green * (1 - 0.08 * topLeft)), float(green), float(green),
                                                float(green * (1 + 0.01 * (v * v + h * h)))};
            for (int p = 0; p < kCfaPositions; ++p) grid.gains[size_t(p)].push_back(gains[p]);
        }
    return grid;
}

// The picture's colour of pixel (x, y) of the map, worked out from the
// gains between the grid's points there: the falloff as grey on a display's
// curve, each colour shift four times as strong.
std::array<double, 3> colourFromGains(const FlatFieldGrid& grid, uint32_t x, uint32_t y, uint32_t width,
                                      uint32_t height) {
    const double at[2] = {(y + 0.5) / height * (grid.rows - 1), (x + 0.5) / width * (grid.columns - 1)};
    const int i = std::min(int(at[0]), grid.rows - 2), j = std::min(int(at[1]), grid.columns - 2);
    const double di = at[0] - i, dj = at[1] - j;
    double gain[kCfaPositions];
    for (int p = 0; p < kCfaPositions; ++p)
        gain[p] = (grid.gain(p, i, j) * (1 - dj) + grid.gain(p, i, j + 1) * dj) * (1 - di) +
                  (grid.gain(p, i + 1, j) * (1 - dj) + grid.gain(p, i + 1, j + 1) * dj) * di;
    const double green = (gain[1] + gain[2]) / 2;
    const double grey = 255 * std::pow(std::min(1.0, 1 / green), 1 / 2.2);
    return {grey * (1 + 4 * (green / gain[0] - 1)), grey, grey * (1 + 4 * (green / gain[3] - 1))};
}

TEST(FlatFieldPicture, ShowsTheFalloffAsGreyAndTheShiftAsColourAboveItsScale) {
    const FlatFieldGrid grid = wideLensGrid();
    const codec::RgbImage picture = flatFieldPicture(grid);
    ASSERT_EQ(picture.width, 496u);
    ASSERT_EQ(picture.height, 375u);
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = picture.pixels.data() + (size_t(y) * picture.width + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    constexpr uint32_t kMapHeight = 331;
    // Every pixel of the map within a level of its gains' colour.
    int worst = 0;
    for (uint32_t y = 0; y < kMapHeight; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const auto expected = colourFromGains(grid, x, y, picture.width, kMapHeight);
            const auto got = pixel(x, y);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[size_t(c)] -
                                                 int(std::clamp(expected[size_t(c)], 0.0, 255.0) + 0.5)));
        }
    EXPECT_LE(worst, 1);
    // The centre white, the corners a stop darker, the top left red.
    EXPECT_EQ(pixel(248, 165), (std::array<int, 3>{255, 255, 255}));
    const auto topLeft = pixel(0, 0), bottomRight = pixel(495, kMapHeight - 1);
    EXPECT_NEAR(bottomRight[1], 255 * std::pow(0.5, 1 / 2.2), 3);
    EXPECT_GT(topLeft[0], topLeft[1] + 20);
    // The scale: grey from 0 EV to -3 EV, then the red/green bar from cyan
    // to red through grey.
    const uint32_t evBar = kMapHeight + 4, shiftBar = evBar + 16 + 4;
    EXPECT_GT(pixel(2, evBar)[1], 250);
    EXPECT_NEAR(pixel(493, evBar)[1], 255 * std::pow(0.125, 1 / 2.2), 3);
    EXPECT_LT(pixel(2, shiftBar)[0], pixel(2, shiftBar)[1]);
    EXPECT_GT(pixel(493, shiftBar)[0], pixel(493, shiftBar)[1]);
    EXPECT_EQ(pixel(248, shiftBar + 12), (std::array<int, 3>{0, 0, 0})) << "the tick at 0";
}

}  // namespace
