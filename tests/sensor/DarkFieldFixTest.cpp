// Dark field fix: dithered column offsets and the row-estimating mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "sensor/SensorDatabase.h"
#include "core/M8Geometry.h"
#include "sensor/DarkFieldFix.h"
#include "sensor/PixelLineFix.h"
#include "support/TestThreads.h"

namespace {

constexpr uint32_t camera = 3105678;
constexpr int rawWidth = m8::kRawWidth;
constexpr int dngWidth = m8::kDngWidth;

struct DropCount {
    size_t pixels = 0;
    size_t exact = 0;    // dropped by exactly the expected amount
    size_t oneMore = 0;  // dropped by one more (the dither rounded up to 1.0)
};

// Compares every pixel's drop with expected(x) (negative: a rise).
DropCount countDrops(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after, int width,
                     const std::function<int(int)>& expected) {
    DropCount count;
    for (size_t i = 0; i < before.size(); ++i) {
        const int drop = static_cast<int>(before[i]) - static_cast<int>(after[i]);
        const int want = expected(static_cast<int>(i % static_cast<size_t>(width)));
        ++count.pixels;
        if (drop == want) ++count.exact;
        if (drop == want + 1) ++count.oneMore;
    }
    return count;
}

// The drop is computed exactly: an integer offset drops every pixel by
// itself, never by one more.
void expectExact(const DropCount& count) { EXPECT_EQ(count.exact, count.pixels); }

class DarkFieldTest : public ::testing::Test {
protected:
    SensorDatabase db{"unused/"};
    DarkFieldFix tools{Dither::seedFor(camera, "L1000001")};

    void setOffsets(size_t count, const std::function<float(size_t)>& offset) {
        std::vector<float>& list = db.cameras[static_cast<int>(camera)].levelCorrection;
        list.resize(count);
        for (size_t i = 0; i < count; ++i) list[i] = offset(i);
    }
    const std::vector<float>& levels() { return db.cameras[static_cast<int>(camera)].levelCorrection; }
    void fix(std::vector<uint16_t>& image, uint16_t iso, int width, bool estimateRows,
             FrameKind kind = FrameKind::RawFrame) {
        const int height = static_cast<int>(image.size() / static_cast<size_t>(width));
        tools.apply(ImageView::of(image, width, height), kind, levels(), iso, estimateRows);
    }
};

TEST_F(DarkFieldTest, IntegerOffsetsDropByOffsetTimesIsoGain) {
    const struct {
        uint16_t iso;
        int gain;
    } cases[] = {{160, 1}, {200, 1}, {0, 1}, {3200, 1}, {320, 2}, {640, 4}, {1250, 8}, {2500, 16}};
    setOffsets(rawWidth, [](size_t x) { return static_cast<float>(x % 4); });
    for (const auto& c : cases) {
        std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 16, 2000);
        const std::vector<uint16_t> before = image;
        fix(image, c.iso, rawWidth, false);
        SCOPED_TRACE(c.iso);
        expectExact(countDrops(before, image, rawWidth, [&](int x) { return (x % 4) * c.gain; }));
    }
}

TEST_F(DarkFieldTest, WholeRawFrameAtHighestGain) {
    setOffsets(rawWidth, [](size_t x) { return static_cast<float>(x % 8); });
    std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 2646, 3000);
    const std::vector<uint16_t> before = image;
    fix(image, 2500, rawWidth, false);
    expectExact(countDrops(before, image, rawWidth, [](int x) { return (x % 8) * 16; }));
}

TEST_F(DarkFieldTest, FractionalOffsetActsOnAverage) {
    setOffsets(rawWidth, [](size_t) { return 2.3f; });
    std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 64, 1000);
    const std::vector<uint16_t> before = image;
    fix(image, 160, rawWidth, false);
    const DropCount count = countDrops(before, image, rawWidth, [](int) { return 2; });
    EXPECT_EQ(count.exact + count.oneMore, count.pixels);
    EXPECT_NEAR(static_cast<double>(count.exact) / static_cast<double>(count.pixels), 0.7, 0.01);
}

TEST_F(DarkFieldTest, PixelsNeverGoBelowZeroNorAbove65535) {
    const float infinity = std::numeric_limits<float>::infinity();
    setOffsets(rawWidth, [&](size_t x) {
        if (x == 0) return infinity;  // SensorDatabase reads "1e39" so
        if (x == 1) return 1e30f;
        if (x == 2) return -infinity;
        return 10.0f;
    });
    for (bool estimateRows : {false, true}) {
        std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 4, 3);
        image[0] = 65535;
        image[1] = 65535;
        fix(image, 2500, rawWidth, estimateRows);
        for (size_t i = 0; i < image.size(); ++i) {
            EXPECT_EQ(image[i], i % rawWidth == 2 ? 65535 : 0) << i << (estimateRows ? " rows" : "");
        }
    }
}

// An offset that is not a number (atof reads "nan") counts as 0.
TEST_F(DarkFieldTest, OffsetsThatAreNoNumbersCountAsZero) {
    setOffsets(rawWidth, [](size_t) { return std::numeric_limits<float>::quiet_NaN(); });
    for (bool estimateRows : {false, true}) {
        std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 4, 1000);
        fix(image, 2500, rawWidth, estimateRows);
        EXPECT_EQ(image, std::vector<uint16_t>(image.size(), 1000));
    }
}

// The largest draw stands for a value below 1, so a column of offset 0 keeps its pixels
// whatever the seed.
TEST_F(DarkFieldTest, ZeroOffsetNeverChangesAPixel) {
    setOffsets(rawWidth, [](size_t) { return 0.0f; });
    for (const char* name : {"L1000001", "L1000002", ""}) {
        DarkFieldFix fixer(Dither::seedFor(camera, name));
        std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 64, 1000);
        fixer.apply(ImageView::of(image, rawWidth, 64), FrameKind::RawFrame, levels(), 2500,
                    false);
        EXPECT_EQ(image, std::vector<uint16_t>(image.size(), 1000)) << name;
    }
}

// The dither is the image's own: the same camera and name give the same
// pixels, another name or camera other ones.
TEST_F(DarkFieldTest, TheDitherIsSeededByCameraAndImageName) {
    setOffsets(rawWidth, [](size_t) { return 2.5f; });
    const auto fixed = [&](uint32_t serial, const std::string& name) {
        std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 8, 1000);
        DarkFieldFix fixer(Dither::seedFor(serial, name));
        fixer.apply(ImageView::of(image, rawWidth, 8), FrameKind::RawFrame, levels(), 160,
                    false);
        return image;
    };
    const auto first = fixed(camera, "L1000001");
    EXPECT_EQ(first, fixed(camera, "L1000001"));
    EXPECT_NE(first, fixed(camera, "L1000002"));
    EXPECT_NE(first, fixed(camera + 1, "L1000001"));
}

// The rows are worked on in bands on several threads; each row has its own
// draws, so the pixels are the same whatever the number of threads, and two
// rows of the same pixels are not dithered alike.
TEST_F(DarkFieldTest, TheResultDoesNotDependOnTheThreadCount) {
    setOffsets(rawWidth, [](size_t x) { return 0.25f + static_cast<float>(x % 7) * 0.5f; });
    constexpr int height = 37;  // bands of unequal size for 2, 3 and 16 threads
    for (bool estimateRows : {false, true}) {
        const auto fixed = [&](unsigned threads) {
            std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * height);
            for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(90 + (i * 7919) % 200);
            DarkFieldFix fixer(Dither::seedFor(camera, "L1000001"), testsupport::threads(threads));
            fixer.apply(ImageView::of(image, rawWidth, height), FrameKind::RawFrame, levels(), 320, estimateRows);
            return image;
        };
        const std::vector<uint16_t> single = fixed(1);
        for (unsigned threads : {2u, 3u, 16u}) EXPECT_EQ(single, fixed(threads)) << threads << " threads";
    }
    std::vector<uint16_t> flat(static_cast<size_t>(rawWidth) * 2, 1000);
    DarkFieldFix(Dither::seedFor(camera, "L1000001"), testsupport::threads(2))
        .apply(ImageView::of(flat, rawWidth, 2), FrameKind::RawFrame, levels(), 160, false);
    EXPECT_FALSE(std::equal(flat.begin(), flat.begin() + rawWidth, flat.begin() + rawWidth));
}

// The caller's steps around the fix: rows filled only by the step before
// and taken only by the step after give what a fix of the whole image gives,
// each row passing once through each step, on any number of threads; an
// image the fix leaves as it is goes through neither.
TEST_F(DarkFieldTest, TheCallersStepsSeeEveryRowOnceAroundItsFix) {
    setOffsets(rawWidth, [](size_t x) { return 0.25f + static_cast<float>(x % 7) * 0.5f; });
    constexpr int height = 37;  // not a whole number of the rows worked on at once
    const size_t width = rawWidth;
    std::vector<uint16_t> source(width * height);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint16_t>(90 + (i * 7919) % 200);
    for (bool estimateRows : {false, true}) {
        std::vector<uint16_t> whole = source;
        DarkFieldFix(Dither::seedFor(camera, "L1000001"))
            .apply(ImageView::of(whole, rawWidth, height), FrameKind::RawFrame, levels(), 320, estimateRows);
        for (unsigned threads : {1u, 3u, 16u}) {
            std::vector<uint16_t> image(source.size(), 0xFFFF), taken(source.size(), 0);
            std::vector<int> befores(height, 0), afters(height, 0);
            DarkFieldRowSteps steps;
            steps.before = [&](size_t begin, size_t end) {
                std::copy(source.begin() + long(begin * width), source.begin() + long(end * width),
                          image.begin() + long(begin * width));
                for (size_t y = begin; y < end; ++y) ++befores[y];
            };
            steps.after = [&](size_t begin, size_t end) {
                std::copy(image.begin() + long(begin * width), image.begin() + long(end * width),
                          taken.begin() + long(begin * width));
                for (size_t y = begin; y < end; ++y) ++afters[y];
            };
            DarkFieldFix fixer(Dither::seedFor(camera, "L1000001"), testsupport::threads(threads));
            EXPECT_TRUE(fixer.apply(ImageView::of(image, rawWidth, height), FrameKind::RawFrame, levels(), 320,
                                    estimateRows, steps));
            EXPECT_EQ(taken, whole) << threads << " threads, estimateRows " << estimateRows;
            EXPECT_EQ(befores, std::vector<int>(height, 1));
            EXPECT_EQ(afters, std::vector<int>(height, 1));
        }
    }
    int calls = 0;
    DarkFieldRowSteps counted{[&](size_t, size_t) { ++calls; }, [&](size_t, size_t) { ++calls; }};
    std::vector<uint16_t> other(static_cast<size_t>(dngWidth) * 4, 1000);
    EXPECT_FALSE(tools.apply(ImageView::of(other, dngWidth, 4), FrameKind::RawFrame, levels(), 160, false, counted));
    EXPECT_EQ(calls, 0);
}

TEST_F(DarkFieldTest, DngImageColumnZeroUsesRawColumn23) {
    setOffsets(rawWidth, [](size_t x) { return static_cast<float>(x % 11); });
    std::vector<uint16_t> image(static_cast<size_t>(dngWidth) * 8, 1000);
    const std::vector<uint16_t> before = image;
    fix(image, 160, dngWidth, false, FrameKind::CameraDng);
    expectExact(countDrops(before, image, dngWidth, [](int x) { return (x + 23) % 11; }));
}

// The kind the caller names sets the width the image must have: a RAW frame
// of a camera DNG's width, or the other way round, is no camera image.
TEST_F(DarkFieldTest, StandardModeLeavesOtherWidthsUnchanged) {
    setOffsets(rawWidth, [](size_t) { return 5.0f; });
    const struct {
        int width;
        FrameKind kind;
    } cases[] = {{3967, FrameKind::RawFrame},  {3969, FrameKind::RawFrame},  {4000, FrameKind::RawFrame},
                 {100, FrameKind::RawFrame},   {dngWidth, FrameKind::RawFrame}, {rawWidth, FrameKind::CameraDng},
                 {3921, FrameKind::CameraDng}};
    for (const auto& c : cases) {
        std::vector<uint16_t> image(static_cast<size_t>(c.width) * 3, 1000);
        const std::vector<uint16_t> before = image;
        fix(image, 160, c.width, false, c.kind);
        EXPECT_EQ(image, before) << c.width;
    }
}

// A hand-edited list may be shorter than the columns in use: the missing
// offsets count as 0, for either width.
TEST_F(DarkFieldTest, ColumnsBeyondAShortListAreLeftAlone) {
    setOffsets(100, [](size_t) { return 3.0f; });
    std::vector<uint16_t> raw(static_cast<size_t>(rawWidth) * 4, 1000);
    const std::vector<uint16_t> rawBefore = raw;
    fix(raw, 160, rawWidth, false);
    expectExact(countDrops(rawBefore, raw, rawWidth, [](int x) { return x < 100 ? 3 : 0; }));

    setOffsets(23 + dngWidth - 1, [](size_t) { return 3.0f; });
    std::vector<uint16_t> dng(static_cast<size_t>(dngWidth) * 4, 1000);
    const std::vector<uint16_t> dngBefore = dng;
    fix(dng, 160, dngWidth, false, FrameKind::CameraDng);
    expectExact(
        countDrops(dngBefore, dng, dngWidth, [](int x) { return x < dngWidth - 1 ? 3 : 0; }));
}

// A negative offset (only a hand-edited database holds one) raises the
// pixel by that amount instead of emptying it, limited to 65535.
TEST_F(DarkFieldTest, NegativeOffsetRaisesThePixel) {
    setOffsets(rawWidth, [](size_t) { return -2.0f; });
    std::vector<uint16_t> image(static_cast<size_t>(rawWidth) * 4, 1000);
    const std::vector<uint16_t> before = image;
    fix(image, 160, rawWidth, false);
    expectExact(countDrops(before, image, rawWidth, [](int) { return -2; }));

    std::vector<uint16_t> bright(static_cast<size_t>(rawWidth), 65534);
    fix(bright, 160, rawWidth, false);
    for (uint16_t value : bright) EXPECT_EQ(value, 65535);
}

// Row-estimating mode on an 8 x 4 image worked through by hand. Positions of
// even row and even column hold 110 (their sum, 880, exceeds the odd phase's
// 220, so the odd phase is measured); the other positions hold 500, except
// two that show the limits 0 and 65535.
//   measured rows 1 and 3 (odd columns, values below 100):
//     L[1] = (10 + 20) / 2 = 15,  R[1] = (40 + 60) / 2 = 50
//     L[3] = 30 (150 is not dark), R[3] = (20 + 40) / 2 = 30
//   row 0 copies row 1, row 2 takes the mean of rows 1 and 3:
//     L = 15 15 22.5 30 (mean 20.625),  R = 50 50 40 30 (mean 42.5)
//   centred: L = -5.625 -5.625 1.875 9.375,  R = 7.5 7.5 -2.5 -12.5
//   the right half's row y uses R[3 - y]; drop = trunc((offset + level) * gain)
struct RowCase {
    uint16_t iso;
    std::vector<uint16_t> expected;
};

TEST_F(DarkFieldTest, RowEstimatingModeMatchesTheHandComputedCase) {
    const std::vector<uint16_t> image = {
        110, 65533, 110, 500, 110, 500, 110, 500,  //
        500, 10,    500, 20,  500, 40,  500, 60,   //
        110, 500,   110, 500, 110, 500, 110, 500,  //
        5,   30,    500, 150, 500, 20,  500, 40,   //
    };
    const std::vector<RowCase> cases = {
        {160,
         {
             115, 65535, 115, 503, 122, 512, 119, 512,  //
             505, 14,    505, 23,  502, 42,  500, 62,   //
             109, 498,   109, 497, 102, 493, 100, 493,  //
             0,   20,    491, 139, 492, 13,  490, 33,   //
         }},
        {320,
         {
             121, 65535, 121, 507, 134, 525, 129, 525,  //
             511, 19,    511, 27,  504, 45,  499, 65,   //
             107, 495,   107, 493, 94,  485, 89,  485,  //
             0,   10,    482, 128, 484, 5,   479, 25,   //
         }},
    };
    const std::vector<float> offsets = {0, 1, 0, 2, 0.5f, 0, 3, 0};
    setOffsets(offsets.size(), [&](size_t x) { return offsets[x]; });
    for (const RowCase& c : cases) {
        std::vector<uint16_t> work = image;
        fix(work, c.iso, 8, true);
        EXPECT_EQ(work, c.expected) << "ISO " << c.iso;
    }
}

TEST_F(DarkFieldTest, RowEstimatingModeWithoutDarkPixelsSubtractsTruncatedOffsetsOnly) {
    setOffsets(rawWidth, [](size_t x) { return static_cast<float>(x % 7) + 0.7f; });
    std::vector<uint16_t> image(static_cast<size_t>(dngWidth) * 6, 1000);
    fix(image, 160, dngWidth, true, FrameKind::CameraDng);
    for (size_t i = 0; i < image.size(); ++i) {
        const int x = static_cast<int>(i % dngWidth);
        ASSERT_EQ(image[i], 1000 - (x + 23) % 7) << "x " << x;
    }
}

// The draws are splitmix64's outputs cut into four 16-bit draws, lowest
// first, whatever way fill computes them (four or eight steps at once on
// processors that can): every count, also counts that end inside a step or
// inside a group of four or eight steps, and a second fill goes on where the
// first ended.
TEST(DitherTest, DrawsAreSplitmixOutputsInSixteenBitPieces) {
    const auto reference = [](uint64_t seed, size_t count) {
        std::vector<uint16_t> draws;
        uint64_t state = seed;
        while (draws.size() < count) {
            state += 0x9e3779b97f4a7c15ULL;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            z ^= z >> 31;
            for (int k = 0; k < 4 && draws.size() < count; ++k) draws.push_back(static_cast<uint16_t>(z >> (16 * k)));
        }
        return draws;
    };
    for (const auto unit : {core::VectorUnit::None, core::VectorUnit::Avx2, core::VectorUnit::Avx512})
        for (size_t count : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 3920u, 3968u}) {
            const uint64_t seed = Dither::seedFor(3106012, "L1000001") + count;
            std::vector<uint16_t> draws(count);
            Dither(seed, unit).fill(draws.data(), count);
            EXPECT_EQ(draws, reference(seed, count)) << count << " draws, vector unit " << static_cast<int>(unit);
        }
    Dither twice(7);
    std::vector<uint16_t> first(20), second(20);
    twice.fill(first.data(), 20);
    twice.fill(second.data(), 20);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, reference(7, 40));
}

}  // namespace
