// Pixel-line repair and marking, and the same-colour interpolation it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sensor/SensorDatabase.h"
#include "core/M8Geometry.h"
#include "sensor/DarkFieldFix.h"
#include "sensor/PixelLineFix.h"

namespace {

constexpr uint32_t camera = 3101234;

// A small image with a distinct value at every position.
std::vector<uint16_t> patternImage(int width, int height) {
    std::vector<uint16_t> image(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(100 + (i * 37) % 900);
    return image;
}

struct Neighbourhood {
    int width;
    int height;
    std::vector<uint16_t> image;
    uint16_t at(int x, int y) const { return image[static_cast<size_t>(y * width + x)]; }
    uint16_t interpolated(int x, int y) {
        std::vector<uint16_t> copy = image;
        interpolatePixel(&copy[static_cast<size_t>(y * width + x)], x, y, width, height);
        return copy[static_cast<size_t>(y * width + x)];
    }
};

TEST(InterpTest, EqualParityPixelsUseTheRowNeighboursTwoColumnsAway) {
    Neighbourhood n{10, 6, patternImage(10, 6)};
    // Inside: the integer mean of L2 and R2, rounded down.
    EXPECT_EQ(n.interpolated(4, 2), (n.at(2, 2) + n.at(6, 2)) >> 1);
    EXPECT_EQ(n.interpolated(3, 5), (n.at(1, 5) + n.at(5, 5)) >> 1);
    // Left border: only R2; right border (last two columns): only L2.
    EXPECT_EQ(n.interpolated(0, 0), n.at(2, 0));
    EXPECT_EQ(n.interpolated(1, 1), n.at(3, 1));
    EXPECT_EQ(n.interpolated(8, 2), n.at(6, 2));
    EXPECT_EQ(n.interpolated(9, 5), n.at(7, 5));
}

TEST(InterpTest, MixedParityPixelsWeighDiagonalsTwiceAndRowNeighboursOnce) {
    Neighbourhood n{10, 6, patternImage(10, 6)};
    auto diagonals = [&](int x, int y) {
        return n.at(x - 1, y - 1) + n.at(x + 1, y - 1) + n.at(x - 1, y + 1) + n.at(x + 1, y + 1);
    };
    // Inside.
    EXPECT_EQ(n.interpolated(5, 2), (2 * diagonals(5, 2) + n.at(3, 2) + n.at(7, 2) + 5) / 10);
    // Top row: the two diagonals below, four times each.
    EXPECT_EQ(n.interpolated(3, 0), (4 * (n.at(2, 1) + n.at(4, 1)) + n.at(1, 0) + n.at(5, 0) + 5) / 10);
    // Bottom row: the two diagonals above, four times each.
    EXPECT_EQ(n.interpolated(4, 5), (4 * (n.at(3, 4) + n.at(5, 4)) + n.at(2, 5) + n.at(6, 5) + 5) / 10);
    // Column 0: the right diagonals take the weight of the missing left ones,
    // the lone row neighbour counts twice.
    EXPECT_EQ(n.interpolated(0, 3), (4 * (n.at(1, 2) + n.at(1, 4)) + 2 * n.at(2, 3) + 5) / 10);
    // Column 1: all diagonals exist, only R2 of the row.
    EXPECT_EQ(n.interpolated(1, 2), (2 * diagonals(1, 2) + 2 * n.at(3, 2) + 5) / 10);
    // Last column and bottom-right corner.
    EXPECT_EQ(n.interpolated(9, 2), (4 * (n.at(8, 1) + n.at(8, 3)) + 2 * n.at(7, 2) + 5) / 10);
    EXPECT_EQ(n.interpolated(9, 4), (4 * (n.at(8, 3) + n.at(8, 5)) + 2 * n.at(7, 4) + 5) / 10);
    EXPECT_EQ(n.interpolated(8, 5), (4 * (n.at(7, 4) + n.at(9, 4)) + 2 * n.at(6, 5) + 5) / 10);
    EXPECT_EQ(n.interpolated(1, 0), (4 * (n.at(0, 1) + n.at(2, 1)) + 2 * n.at(3, 0) + 5) / 10);
    EXPECT_EQ(n.interpolated(0, 1), (4 * (n.at(1, 0) + n.at(1, 2)) + 2 * n.at(2, 1) + 5) / 10);
    // Top-right corner of this class: one diagonal, eight times.
    EXPECT_EQ(n.interpolated(9, 0), (8 * n.at(8, 1) + 2 * n.at(7, 0) + 5) / 10);
}

// The weights add up to the divisor everywhere, and no neighbour outside the
// image is read: a flat image embedded between bright guard rows keeps its
// value at every position, borders and corners included.
TEST(InterpTest, FlatImageStaysFlatAndGuardsAreNeverRead) {
    const int width = 7;
    const int height = 5;
    std::vector<uint16_t> buffer(static_cast<size_t>(width * (height + 4)), 60000);
    uint16_t* image = buffer.data() + 2 * width;
    for (int i = 0; i < width * height; ++i) image[i] = 1000;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            interpolatePixel(image + y * width + x, x, y, width, height);
            EXPECT_EQ(image[y * width + x], 1000) << "x " << x << " y " << y;
        }
    }
}

class PixelLineTest : public ::testing::Test {
protected:
    SensorDatabase db{"unused/"};
    void setLines(std::vector<uint16_t> lines) { db.cameras[static_cast<int>(camera)].lines = std::move(lines); }
};

TEST_F(PixelLineTest, TestModePaintsExactlyTheSegments) {
    const int width = 40;
    const int height = 30;
    std::vector<uint16_t> image = patternImage(width, height);
    const std::vector<uint16_t> before = image;
    setLines({5, 3, 5, 9, 20, 0, 20, 30, 11, 7, 11, 7});  // the last one is empty
    EXPECT_EQ(fixPixelLine(ImageView{image.data(), width, height, image.size()}, FrameKind::RawFrame, db.cameras[static_cast<int>(camera)].lines, true), true);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inSegment = (x == 5 && y >= 3 && y < 9) || x == 20;
            const size_t i = static_cast<size_t>(y * width + x);
            EXPECT_EQ(image[i], inSegment ? kMarkValue : before[i]) << "x " << x << " y " << y;
        }
    }
}

TEST_F(PixelLineTest, RepairInterpolatesEachPixelOfTheSegment) {
    const int width = 12;
    const int height = 8;
    std::vector<uint16_t> image = patternImage(width, height);
    std::vector<uint16_t> expected = image;
    for (int y = 2; y < 6; ++y) {
        interpolatePixel(&expected[static_cast<size_t>(y * width + 6)], 6, y, width, height);
    }
    setLines({6, 2, 6, 6});
    EXPECT_EQ(fixPixelLine(ImageView{image.data(), width, height, image.size()}, FrameKind::RawFrame, db.cameras[static_cast<int>(camera)].lines, false), true);
    EXPECT_EQ(image, expected);
}

TEST_F(PixelLineTest, CameraWithoutValuesOrTrailingValuesLeaveTheRestAlone) {
    std::vector<uint16_t> image = patternImage(10, 10);
    const std::vector<uint16_t> before = image;
    EXPECT_EQ(fixPixelLine(ImageView{image.data(), 10, 10, image.size()}, FrameKind::RawFrame, db.cameras[static_cast<int>(camera + 1)].lines, true), true);
    EXPECT_EQ(image, before);
    setLines({2, 0, 2, 1, 4, 0, 4});  // one segment and three stray values
    EXPECT_EQ(fixPixelLine(ImageView{image.data(), 10, 10, image.size()}, FrameKind::RawFrame, db.cameras[static_cast<int>(camera)].lines, true), true);
    EXPECT_EQ(image[2], kMarkValue);
    EXPECT_EQ(image[4], before[4]);
}

TEST_F(PixelLineTest, NonVerticalSegmentStopsTheFixAfterTheEarlierOnes) {
    std::vector<uint16_t> image = patternImage(10, 10);
    const std::vector<uint16_t> before = image;
    setLines({1, 0, 1, 2, 3, 0, 4, 2, 7, 0, 7, 2});
    EXPECT_EQ(fixPixelLine(ImageView{image.data(), 10, 10, image.size()}, FrameKind::RawFrame, db.cameras[static_cast<int>(camera)].lines, true), false);
    EXPECT_EQ(image[1], kMarkValue);
    EXPECT_EQ(image[3], before[3]);
    EXPECT_EQ(image[7], before[7]);
}

// A hand-edited database may list segments anywhere: those that leave the
// image are skipped, the next valid one is still handled, nothing outside
// the image is written.
TEST_F(PixelLineTest, SegmentsLeavingTheImageAreSkipped) {
    const int width = 10;
    const int height = 6;
    struct Case {
        const char* what;
        std::vector<uint16_t> segment;
    };
    const std::vector<Case> cases = {
        {"column at the width", {10, 0, 10, 2}},
        {"column far outside", {65535, 0, 65535, 2}},
        {"end row below the image", {3, 2, 3, 7}},
        {"first row after the end row", {3, 5, 3, 2}},
        {"first row outside", {3, 60000, 3, 60001}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> image = patternImage(width, height);
        const std::vector<uint16_t> before = image;
        std::vector<uint16_t> lines = c.segment;
        lines.insert(lines.end(), {8, 0, 8, 1});
        setLines(lines);
        EXPECT_EQ(fixPixelLine(ImageView{image.data(), width, height, image.size()}, FrameKind::RawFrame, db.cameras[static_cast<int>(camera)].lines, true), true) << c.what;
        std::vector<uint16_t> expected = before;
        expected[8] = kMarkValue;
        EXPECT_EQ(image, expected) << c.what;
    }
}

TEST_F(PixelLineTest, HeightBeyondTheBufferIsNeverWritten) {
    std::vector<uint16_t> image = patternImage(10, 4);  // the caller claims 8 rows
    const std::vector<uint16_t> before = image;
    setLines({2, 0, 2, 8, 5, 1, 5, 4});
    EXPECT_EQ(fixPixelLine(ImageView{image.data(), 10, 8, image.size()}, FrameKind::RawFrame, db.cameras[static_cast<int>(camera)].lines, true), true);
    for (size_t y = 0; y < 4; ++y) {
        EXPECT_EQ(image[y * 10 + 2], before[y * 10 + 2]);
        EXPECT_EQ(image[y * 10 + 5], y >= 1 ? kMarkValue : before[y * 10 + 5]);
    }
}

// A camera DNG image is 3920 columns wide and starts 24 columns and 6 rows
// into the RAW frame; the end row is only limited to the height.
TEST_F(PixelLineTest, DngImageShiftsSegmentsFromRawFrameCoordinates) {
    const int width = m8::kDngWidth;
    const int height = 2638;
    std::vector<uint16_t> image(static_cast<size_t>(width) * height, 500);
    setLines({1000, 10, 1000, 20,       // column 976, rows 4 to 19
              3943, 2630, 3943, 2700,   // last column 3919, rows 2624 to the last
              23, 10, 23, 20,           // left of the image: skipped
              200, 5, 200, 20,          // starts above the image: skipped
              3944, 0, 3944, 10});      // right of the image: skipped
    EXPECT_EQ(fixPixelLine(ImageView{image.data(), width, height, image.size()}, FrameKind::CameraDng, db.cameras[static_cast<int>(camera)].lines, true), true);
    size_t marked = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inSegment = (x == 976 && y >= 4 && y < 20) || (x == 3919 && y >= 2624);
            const uint16_t value = image[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (value == kMarkValue) ++marked;
            if (inSegment) {
                EXPECT_EQ(value, kMarkValue) << "x " << x << " y " << y;
            }
        }
    }
    EXPECT_EQ(marked, 16u + 14u);
}

// The kind the caller names decides the coordinates, not the width: a RAW
// frame of the DNG's width takes the segment as listed, a camera DNG's image
// of another width shifts it.
TEST_F(PixelLineTest, TheFrameKindNotTheWidthDecidesTheShift) {
    setLines({1000, 10, 1000, 20});
    const struct {
        int width;
        FrameKind kind;
        int column, firstRow;
    } cases[] = {{m8::kDngWidth, FrameKind::RawFrame, 1000, 10},
                 {3921, FrameKind::RawFrame, 1000, 10},
                 {3921, FrameKind::CameraDng, 976, 4}};
    for (const auto& c : cases) {
        const auto at = [&](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(c.width) + size_t(x); };
        std::vector<uint16_t> image(static_cast<size_t>(c.width) * 30, 500);
        EXPECT_TRUE(fixPixelLine(ImageView{image.data(), c.width, 30, image.size()}, c.kind,
                                 db.cameras[static_cast<int>(camera)].lines, true));
        EXPECT_EQ(image[at(c.column, c.firstRow - 1)], 500) << c.width;
        EXPECT_EQ(image[at(c.column, c.firstRow)], kMarkValue) << c.width;
        EXPECT_EQ(image[at(c.column, 19)], kMarkValue) << c.width;
        EXPECT_EQ(image[at(c.column, 20)], 500) << c.width;
        EXPECT_EQ(std::count(image.begin(), image.end(), kMarkValue), 20 - c.firstRow) << c.width;
    }
}

}  // namespace

// The repair of a camera DNG makes only the pixels around the segments
// linear before the fix: with every other pixel unknown (here 0xFFFF) the
// fix must give the same pixels as on the whole image, for segments at the
// image's borders, side by side and one above the other, and the segments
// must be those the fix repairs.
TEST(PixelLineSegments, TheFixReadsOnlyTheNeighbourhoodsOfItsSegments) {
    constexpr int width = 40, rows = 12;
    const std::vector<uint16_t> lines = {
        24, 6, 24, 18,    // column 0 after the DNG shift, rows 0..11
        25, 10, 25, 14,   // column 1, rows 4..11
        40, 8, 40, 12,    // column 16, rows 2..11
        41, 6, 41, 9,     // column 17 beside it
        63, 7, 63, 30,    // the last column, the end row limited to the height
        44, 3, 44, 9,     // above the image: skipped
    };
    std::vector<uint16_t> whole(size_t(width) * rows);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<uint16_t>(100 + (i * 7919) % 900);
    std::vector<uint16_t> partial(whole.size(), 0xFFFF);
    bool vertical = false;
    const auto segments = pixelLineSegments(width, rows, FrameKind::CameraDng, lines, vertical);
    EXPECT_TRUE(vertical);
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_EQ(segments[4].x, width - 1);
    EXPECT_EQ(segments[4].y1, rows);
    for (const PixelLineSegment& segment : segments)
        forEachPixelLineNeighbourhood(segment, width, rows, [&](int y, int first, int end) {
            for (int x = first; x < end; ++x) partial[size_t(y * width + x)] = whole[size_t(y * width + x)];
        });
    ASSERT_TRUE(fixPixelLine(ImageView::of(whole, width, rows), FrameKind::CameraDng, lines, false));
    ASSERT_TRUE(fixPixelLine(ImageView::of(partial, width, rows), FrameKind::CameraDng, lines, false));
    for (const PixelLineSegment& segment : segments)
        for (int y = segment.y0; y < segment.y1; ++y)
            EXPECT_EQ(partial[size_t(y * width + segment.x)], whole[size_t(y * width + segment.x)])
                << segment.x << "," << y;
}
