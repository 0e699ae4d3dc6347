// Calibration of the column dark levels from one frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "sensor/LevelCalibration.h"
#include "testdata/M8Pair.h"

namespace {

constexpr int width = 3968;
constexpr int height = 2646;

// A frame of w x h samples and the view of it.
struct Frame {
    std::vector<uint16_t> samples;
    int width = 0;
    int height = 0;
    [[nodiscard]] ImageView view() { return ImageView::of(samples, width, height); }
};

Frame makeFrame(int w, int h, const std::function<uint16_t(int x, int y)>& value) {
    Frame frame{std::vector<uint16_t>(static_cast<size_t>(w) * static_cast<size_t>(h)), w, h};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) frame.samples[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = value(x, y);
    }
    return frame;
}

// Pixels around 100 whose column means are 100 + (x + 2) % 5: the rows
// alternate one above and one below that mean, and column 10 holds one extra
// unit in a single pixel. The darkest columns are 3, 8, 13, ...
TEST(LevelCalibration, OffsetsAreColumnMeansMinusTheDarkestMean) {
    Frame frame = makeFrame(width, height, [](int x, int y) {
        const int mean = 100 + (x + 2) % 5;
        return static_cast<uint16_t>(mean + (y % 2 == 0 ? 1 : -1) + (x == 10 && y == 7 ? 1 : 0));
    });
    const std::vector<float> offsets = measureColumnLevels(frame.view());
    ASSERT_EQ(offsets.size(), static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float expected = x == 10 ? static_cast<float>(2 * height + 1) / static_cast<float>(height)
                                       : static_cast<float>((x + 2) % 5);
        ASSERT_EQ(offsets[static_cast<size_t>(x)], expected) << "column " << x;
    }
}

TEST(LevelCalibration, EvenFrameGivesZeros) {
    Frame frame = makeFrame(width, height, [](int x, int y) { return static_cast<uint16_t>(90 + (x + y) % 2); });
    // Every column sums to the same total, since height is even.
    EXPECT_EQ(measureColumnLevels(frame.view()), std::vector<float>(width, 0.0f));
}

// A frame whose buffer holds fewer rows than its height says: only the
// complete rows are summed, and the means are taken over them.
TEST(LevelCalibration, ShortBufferCountsOnlyTheRowsItHolds) {
    Frame frame = makeFrame(4, 3, [](int x, int) { return static_cast<uint16_t>(50 + 3 * x); });
    frame.height = 10;
    frame.samples.push_back(60000);  // half a row more
    EXPECT_EQ(measureColumnLevels(frame.view()), (std::vector<float>{0, 3, 6, 9}));
}

// The frames the rule was measured on: a dark frame passes, a lit scene not.
TEST(DarkFrame, ADarkFramePassesAndALitSceneDoesNot) {
    Frame dark = makeFrame(width, height, [](int x, int y) { return static_cast<uint16_t>(400 + (y + 3 * x) % 50); });
    EXPECT_TRUE(isDarkFrame(dark.view()));
    Frame lit = makeFrame(width, height, [](int x, int y) { return fixtures::sceneSample(y, x); });
    EXPECT_FALSE(isDarkFrame(lit.view()));
}

// One sample in a hundred above 2048 is still dark (hot pixels), one more is
// not; a sample of exactly 2048 is not bright.
TEST(DarkFrame, AtMostOnePercentOfBrightSamples) {
    const struct {
        uint16_t bright;
        int count;
        bool dark;
    } cases[] = {{2049, 100, true}, {2049, 101, false}, {2048, 10000, true}, {16383, 101, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bright) + " x " + std::to_string(c.count));
        Frame frame = makeFrame(100, 100, [&](int x, int y) {
            return static_cast<uint16_t>(y * 100 + x < c.count ? c.bright : 92);
        });
        EXPECT_EQ(isDarkFrame(frame.view()), c.dark);
    }
    Frame none = makeFrame(100, 0, [](int, int) { return uint16_t(0); });
    EXPECT_FALSE(isDarkFrame(none.view()));
}

}  // namespace
