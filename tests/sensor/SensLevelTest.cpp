// Calibration of the column dark levels from one frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "input/ReadInputData.h"
#include "sensor/sensdb.h"

namespace {

constexpr uint32_t camera = 3106012;
constexpr int width = 3968;
constexpr int height = 2646;

void fillRecord(ReadInputData& record, int w, int h, const std::function<uint16_t(int x, int y)>& value) {
    record.width = w;
    record.height = h;
    record.rawSize = w * h;
    record.exif.serialNumber = camera;
    record.rawData.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) record.rawData[static_cast<size_t>(y) * w + x] = value(x, y);
    }
}

// Pixels around 100 whose column means are 100 + (x + 2) % 5: the rows
// alternate one above and one below that mean, and column 10 holds one extra
// unit in a single pixel. The darkest columns are 3, 8, 13, ...
TEST(SensLevelTest, OffsetsAreColumnMeansMinusTheDarkestMean) {
    ReadInputData record;
    fillRecord(record, width, height, [](int x, int y) {
        const int mean = 100 + (x + 2) % 5;
        return static_cast<uint16_t>(mean + (y % 2 == 0 ? 1 : -1) + (x == 10 && y == 7 ? 1 : 0));
    });
    sensdb db("unused/");
    sensdb::Sensdbtype& entry = db.cameras[static_cast<int>(camera)];
    entry.lines = {100, 10, 100, 20};
    entry.levelCorrection.assign(10, 9.0f);

    EXPECT_EQ(db.CalcSensLevel(&record), 0);
    const std::vector<float>& offsets = db.cameras[static_cast<int>(camera)].levelCorrection;
    ASSERT_EQ(offsets.size(), static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float expected = x == 10 ? static_cast<float>(2 * height + 1) / static_cast<float>(height)
                                       : static_cast<float>((x + 2) % 5);
        ASSERT_EQ(offsets[static_cast<size_t>(x)], expected) << "column " << x;
    }
    EXPECT_EQ(db.cameras[static_cast<int>(camera)].lines, (std::vector<uint16_t>{100, 10, 100, 20}));
}

TEST(SensLevelTest, EvenFrameOfANewCameraGivesZeros) {
    ReadInputData record;
    fillRecord(record, width, height, [](int x, int y) { return static_cast<uint16_t>(90 + (x + y) % 2); });
    sensdb db("unused/");
    EXPECT_EQ(db.CalcSensLevel(&record), 0);
    ASSERT_EQ(db.cameras.count(static_cast<int>(camera)), 1u);
    const sensdb::Sensdbtype& entry = db.cameras[static_cast<int>(camera)];
    EXPECT_TRUE(entry.lines.empty());
    // Every column sums to the same total, since height is even.
    EXPECT_EQ(entry.levelCorrection, std::vector<float>(width, 0.0f));
}

// A record whose buffer holds fewer rows than its height says: only the
// complete rows are summed, and the means are taken over them.
TEST(SensLevelTest, ShortBufferCountsOnlyTheRowsItHolds) {
    ReadInputData record;
    fillRecord(record, 4, 3, [](int x, int) { return static_cast<uint16_t>(50 + 3 * x); });
    record.height = 10;
    record.rawData.push_back(60000);  // half a row more
    sensdb db("unused/");
    EXPECT_EQ(db.CalcSensLevel(&record), 0);
    EXPECT_EQ(db.cameras[static_cast<int>(camera)].levelCorrection, (std::vector<float>{0, 3, 6, 9}));
}

}  // namespace
