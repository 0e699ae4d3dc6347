#include "sensor/FlatField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "testdata/Scenes.h"
#include "support/TestThreads.h"

namespace {

using fixtures::kRawHeight;
using fixtures::kRawWidth;

constexpr double kWhite = 16383;

const std::vector<uint16_t>& flatFrame() {
    static const std::vector<uint16_t> frame = fixtures::makeScene(fixtures::Scene::FlatField);
    return frame;
}

ImageView viewOf(std::vector<uint16_t>& samples, int width = kRawWidth, int height = kRawHeight) {
    return ImageView::of(samples, width, height);
}

// The mean of position p's samples in a square of 2 * half pixels around (y, x).
double meanAround(const ImageView& image, int p, int y, int x, int half = 40) {
    double sum = 0;
    int count = 0;
    for (int r = std::max(0, y - half); r < std::min(image.height, y + half); ++r)
        for (int c = std::max(0, x - half); c < std::min(image.width, x + half); ++c)
            if ((r & 1) == p / 2 && (c & 1) == p % 2) {
                sum += image.row(r)[c];
                ++count;
            }
    return sum / count;
}

// The pixel of position p nearest to grid point (i, j) of the RAW frame.
int nearestOf(double rel, int size, int parity) {
    int v = int(std::lround(rel * size - 0.5));
    v = std::clamp(v, 0, size - 1);
    if ((v & 1) != parity) v += v + 1 < size ? 1 : -1;
    return v;
}

TEST(FlatField, GainsOfTheSyntheticLensAreItsShadingInverted) {
    std::vector<uint16_t> frame = flatFrame();
    const FlatFieldMeasurement measured =
        measureFlatField(viewOf(frame), FrameKind::RawFrame, 0, kWhite, testsupport::threads(4));
    ASSERT_TRUE(measured.grid) << measured.refusal;
    const FlatFieldGrid& grid = *measured.grid;
    ASSERT_EQ(grid.rows, kFlatGridRows);
    ASSERT_EQ(grid.columns, kFlatGridColumns);
    double worst = 0;
    for (int p = 0; p < kCfaPositions; ++p) {
        const double centre =
            fixtures::wideLensShading(nearestOf(0.5, kRawHeight, p / 2), nearestOf(0.5, kRawWidth, p % 2));
        for (int i = 0; i < grid.rows; ++i)
            for (int j = 0; j < grid.columns; ++j) {
                const int y = nearestOf(double(i) / (grid.rows - 1), kRawHeight, p / 2);
                const int x = nearestOf(double(j) / (grid.columns - 1), kRawWidth, p % 2);
                const double want = centre / fixtures::wideLensShading(y, x);
                worst = std::max(worst, std::fabs(grid.gain(p, i, j) / want - 1));
            }
    }
    EXPECT_LT(worst, 0.005);
    const FlatFieldSummary summary = summariseFlatField(grid);
    // cos^4 of a 28 mm lens's corner angle on this sensor: 0.56, -0.83 EV.
    EXPECT_NEAR(summary.cornersEv, -0.83, 0.02);
    EXPECT_NEAR(std::fabs(summary.colourShift), 0.10, 0.01);
    EXPECT_STREQ(summary.pair, "red/green");
}

// An even frame: its window means are all equal (every block's middle half
// is made of ties) but where a hot pixel lifts one; the gains are 1 exactly.
TEST(FlatField, AnEvenFrameWithHotPixelsGivesGainsOfOne) {
    std::vector<uint16_t> frame(size_t(kRawWidth) * kRawHeight, 8000);
    for (size_t at = 17; at < frame.size(); at += 1009) frame[at] = uint16_t(kWhite);
    const FlatFieldMeasurement measured =
        measureFlatField(viewOf(frame), FrameKind::RawFrame, 0, kWhite, testsupport::threads(4));
    ASSERT_TRUE(measured.grid) << measured.refusal;
    for (const std::vector<float>& gains : measured.grid->gains)
        for (float gain : gains) ASSERT_FLOAT_EQ(gain, 1.0f);
}

TEST(FlatField, RefusesWhatIsNotAFlatField) {
    struct Case {
        const char* name;
        std::function<uint16_t(int, int, uint16_t)> sample;  // from the flat frame's sample
        const char* reason;  // a part of the reason given
    };
    const std::vector<Case> cases = {
        {"a picture", [](int r, int c, uint16_t) { return fixtures::sceneSample(r, c); }, "it is not smooth"},
        {"overexposed", [](int, int, uint16_t v) { return uint16_t(std::min(16383, v * 3)); },
         "samples are at the white level"},
        {"too dark", [](int, int, uint16_t v) { return uint16_t(v / 25); }, "its centre is at"},
        {"a gradient", [](int, int c, uint16_t v) { return uint16_t(v * (0.6 + 0.8 * c / kRawWidth)); },
         "brighter away from its centre"},
        {"a hand before the lens",
         [](int r, int c, uint16_t v) { return r > 1800 && c > 1000 && c < 1700 ? uint16_t(v / 3) : v; },
         "it is not smooth"},
    };
    for (const Case& test : cases) {
        std::vector<uint16_t> frame = flatFrame();
        for (int r = 0; r < kRawHeight; ++r)
            for (int c = 0; c < kRawWidth; ++c) {
                uint16_t& v = frame[size_t(r) * kRawWidth + size_t(c)];
                v = test.sample(r, c, v);
            }
        const FlatFieldMeasurement measured =
            measureFlatField(viewOf(frame), FrameKind::RawFrame, 0, kWhite, testsupport::threads(4));
        EXPECT_FALSE(measured.grid) << test.name;
        EXPECT_NE(measured.refusal.find(test.reason), std::string::npos) << test.name << ": " << measured.refusal;
    }
}

TEST(FlatField, BakedIntoTheFlatFrameLeavesItFlatAndIsReproducible) {
    std::vector<uint16_t> frame = flatFrame();
    const FlatFieldMeasurement measured =
        measureFlatField(viewOf(frame), FrameKind::RawFrame, 0, kWhite, testsupport::threads(4));
    ASSERT_TRUE(measured.grid) << measured.refusal;
    std::vector<uint16_t> again = frame;
    applyFlatField(viewOf(frame), *measured.grid, FrameKind::RawFrame, 0, 16383, 77, testsupport::threads(4));
    applyFlatField(viewOf(again), *measured.grid, FrameKind::RawFrame, 0, 16383, 77, testsupport::threads(1));
    EXPECT_EQ(frame, again) << "threads changed the result";
    // Every vector version the processor has, row by row, gives the same samples.
    for (const core::VectorUnit unit : {core::VectorUnit::None, core::VectorUnit::Avx2, core::VectorUnit::Avx512}) {
        std::vector<uint16_t> rows = flatFrame();
        const FlatFieldBake bake(*measured.grid, FrameKind::RawFrame, kRawWidth, kRawHeight, 0, 16383, 77, unit);
        FlatFieldBake::Scratch scratch;
        for (int y = 0; y < kRawHeight; ++y) bake.bakeRow(y, &rows[size_t(y) * kRawWidth], scratch);
        EXPECT_TRUE(rows == frame) << "vector unit " << int(unit);
    }
    const ImageView image = viewOf(frame);
    for (int p = 0; p < kCfaPositions; ++p) {
        const double centre = meanAround(image, p, kRawHeight / 2, kRawWidth / 2);
        for (int y : {40, kRawHeight - 40})
            for (int x : {40, kRawWidth - 40}) EXPECT_NEAR(meanAround(image, p, y, x) / centre, 1.0, 0.01) << p;
    }
}

// The middle width x height of the flat frame (the lens's centre stays
// the middle), its samples rounded down to a multiple of step.
std::vector<uint16_t> middleOfFlatFrame(int width, int height, uint16_t step = 1) {
    std::vector<uint16_t> cut(size_t(width) * size_t(height));
    const int top = (kRawHeight - height) / 2 & ~1, left = (kRawWidth - width) / 2 & ~1;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const uint16_t sample = flatFrame()[size_t(r + top) * kRawWidth + size_t(c + left)];
            cut[size_t(r) * size_t(width) + size_t(c)] = uint16_t(sample / step * step);
        }
    return cut;
}

const std::vector<core::VectorUnit> kEveryVectorUnit = {core::VectorUnit::None, core::VectorUnit::Avx2,
                                                        core::VectorUnit::Avx512};

TEST(FlatField, EveryVectorUnitMeasuresTheSameGrid) {
    // Sizes whose blocks hold 64, 36 and 9 window means of each position
    // (whole groups of the vector loops, and groups padded out); a frame in
    // coarse steps, whose means are often equal.
    struct Case {
        const char* name;
        int width, height;
        uint16_t step;
    };
    const std::vector<Case> cases = {{"the whole frame", kRawWidth, kRawHeight, 1},
                                     {"blocks of 6 x 6 windows", 2880, 1980, 1},
                                     {"blocks of 3 x 3 windows", 1500, 1000, 1},
                                     {"samples in steps of 256", kRawWidth, kRawHeight, 256}};
    for (const Case& test : cases) {
        std::vector<uint16_t> frame = middleOfFlatFrame(test.width, test.height, test.step);
        const ImageView image = viewOf(frame, test.width, test.height);
        std::optional<FlatFieldMeasurement> first;
        for (const core::VectorUnit unit : kEveryVectorUnit) {
            FlatFieldMeter meter(FrameKind::RawFrame, test.width, test.height, 0, kWhite, unit);
            meter.addRows(image, 0, 0, test.height);
            const FlatFieldMeasurement measured = meter.result();
            ASSERT_TRUE(measured.grid) << test.name << ": " << measured.refusal;
            if (!first) first = measured;
            EXPECT_TRUE(measured.grid->gains == first->grid->gains) << test.name << ", vector unit " << int(unit);
        }
    }
}

TEST(FlatField, RowsGivenInBandsOfAnySizeMeasureAsTheWholeFrame) {
    // A streamed image gives its rows a block at a time, and the rows of a
    // window that a band holds are summed together: bands that end inside
    // a window, at odd rows and on every row must give the same grid, and
    // count the same clipped samples (here 1 in 40, which is refused with
    // its share).
    const int width = 1500, height = 1000;
    std::vector<uint16_t> frame = middleOfFlatFrame(width, height);
    std::vector<uint16_t> clipped = frame;
    for (size_t i = 0; i < clipped.size(); i += 40) clipped[i] = uint16_t(kWhite);
    for (std::vector<uint16_t>* samples : {&frame, &clipped}) {
        const ImageView image = viewOf(*samples, width, height);
        std::optional<FlatFieldMeasurement> whole;
        for (const int band : {height, 1, 2, 3, 7, 16, 61}) {
            for (const core::VectorUnit unit : {core::VectorUnit::None, core::VectorUnit::Avx2}) {
                FlatFieldMeter meter(FrameKind::RawFrame, width, height, 0, kWhite, unit);
                for (int top = 0; top < height; top += band) {
                    const int end = std::min(top + band, height);
                    const ImageView rows{image.row(top), width, end - top, size_t(end - top) * size_t(width)};
                    meter.addRows(rows, top, top, end);
                }
                ASSERT_TRUE(meter.complete());
                const FlatFieldMeasurement measured = meter.result();
                if (!whole) whole = measured;
                EXPECT_EQ(measured.grid.has_value(), whole->grid.has_value()) << "bands of " << band;
                if (measured.grid && whole->grid) {
                    EXPECT_TRUE(measured.grid->gains == whole->grid->gains) << "bands of " << band;
                }
                EXPECT_EQ(measured.refusal, whole->refusal) << "bands of " << band;
            }
        }
        EXPECT_EQ(whole->grid.has_value(), samples == &frame) << whole->refusal;
    }
}

TEST(FlatField, EveryVectorUnitBakesTheSameSamples) {
    // A grid with gains across their range, on frames of the M8's width and
    // of narrow ones, whose grid columns lie a few pixels apart (a run of
    // the vector loop spans several), whose widths leave pixels beyond the
    // last run, and with black levels of 0 and above 0 (samples at and
    // below it stay).
    FlatFieldGrid grid;
    grid.rows = kFlatGridRows;
    grid.columns = kFlatGridColumns;
    for (int p = 0; p < kCfaPositions; ++p)
        for (int i = 0; i < grid.rows; ++i)
            for (int j = 0; j < grid.columns; ++j)
                grid.gains[size_t(p)].push_back(0.6f + 0.2f * float(p) + 0.05f * float(i) + 0.13f * float(j));
    ASSERT_EQ(flatFieldGridFault(grid), "");
    struct Case {
        int width, height;
        uint16_t black;
    };
    const std::vector<Case> cases = {{kRawWidth, 64, 0}, {kRawWidth, 64, 300}, {600, 40, 100},
                                     {203, 37, 0},       {203, 37, 300},       {45, 9, 20}};
    for (const Case& test : cases) {
        std::vector<uint16_t> samples(size_t(test.width) * size_t(test.height));
        for (size_t k = 0; k < samples.size(); ++k) samples[k] = uint16_t(k * 2654435761u % 16384);
        std::optional<std::vector<uint16_t>> first;
        for (const core::VectorUnit unit : kEveryVectorUnit) {
            std::vector<uint16_t> rows = samples;
            const FlatFieldBake bake(grid, FrameKind::RawFrame, test.width, test.height, test.black, 16383, 9, unit);
            FlatFieldBake::Scratch scratch;
            for (int y = 0; y < test.height; ++y) bake.bakeRow(y, &rows[size_t(y) * size_t(test.width)], scratch);
            if (!first) {
                first = rows;
                EXPECT_NE(rows, samples) << test.width << " x " << test.height;
            }
            EXPECT_TRUE(rows == *first) << test.width << " x " << test.height << ", black " << test.black
                                        << ", vector unit " << int(unit);
        }
    }
}

TEST(FlatField, ACameraDngsCutOfTheFrameGivesTheFramesGrid) {
    std::vector<uint16_t> frame = flatFrame();
    const FlatFieldMeasurement whole =
        measureFlatField(viewOf(frame), FrameKind::RawFrame, 0, kWhite, testsupport::threads(4));
    ASSERT_TRUE(whole.grid) << whole.refusal;
    // The camera's DNG: the frame without 24 columns on either side, 6 rows
    // above and 2 below.
    constexpr int kWidth = kRawWidth - 48, kHeight = kRawHeight - 8;
    std::vector<uint16_t> cut(size_t(kWidth) * kHeight);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            cut[size_t(r) * kWidth + size_t(c)] = frame[size_t(r + 6) * kRawWidth + size_t(c + 24)];
    const FlatFieldMeasurement part =
        measureFlatField(viewOf(cut, kWidth, kHeight), FrameKind::CameraDng, 0, kWhite, testsupport::threads(4));
    ASSERT_TRUE(part.grid) << part.refusal;
    double worst = 0;
    for (int p = 0; p < kCfaPositions; ++p)
        for (size_t k = 0; k < whole.grid->gains[size_t(p)].size(); ++k)
            worst = std::max(worst,
                             std::fabs(double(part.grid->gains[size_t(p)][k]) / whole.grid->gains[size_t(p)][k] - 1));
    EXPECT_LT(worst, 0.005);
    // Applied to the cut, the frame's grid flattens it as well.
    applyFlatField(viewOf(cut, kWidth, kHeight), *whole.grid, FrameKind::CameraDng, 0, 16383, 5,
                   testsupport::threads(2));
    const ImageView image = viewOf(cut, kWidth, kHeight);
    for (int p = 0; p < kCfaPositions; ++p)
        EXPECT_NEAR(meanAround(image, p, 40, 40) / meanAround(image, p, kHeight / 2, kWidth / 2), 1.0, 0.01);
}

TEST(FlatField, GridFaults) {
    FlatFieldGrid grid;
    grid.rows = 2;
    grid.columns = 3;
    for (auto& gains : grid.gains) gains.assign(6, 1.5f);
    EXPECT_EQ(flatFieldGridFault(grid), "");
    const std::vector<std::pair<float, bool>> values = {
        {0.5f, true}, {8.0f, true}, {0.49f, false}, {8.1f, false}, {-1.0f, false}, {std::nanf(""), false},
        {INFINITY, false}};
    for (const auto& [value, fine] : values) {
        FlatFieldGrid changed = grid;
        changed.gains[2][4] = value;
        EXPECT_EQ(flatFieldGridFault(changed).empty(), fine) << value;
    }
    FlatFieldGrid onePoint = grid;
    onePoint.rows = 1;
    for (auto& gains : onePoint.gains) gains.resize(3);
    EXPECT_NE(flatFieldGridFault(onePoint), "");
    FlatFieldGrid short_ = grid;
    short_.gains[3].pop_back();
    EXPECT_NE(flatFieldGridFault(short_), "");
}

}  // namespace
