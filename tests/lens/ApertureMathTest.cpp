#include "lens/ApertureMath.h"
#include "lens/LensCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {
const std::vector<int32_t> kSummicron{91750, 131072, 183501, 262144, 367002, 524288, 720896, 1048576};
}

TEST(ApertureMath, EstimateFromTheTwoLightValues) {
    EXPECT_EQ(fNumberEstimate(1000, 1000), 285082);
    EXPECT_EQ(fNumberEstimate(-5000, 1000), 279082);
}

TEST(ApertureMath, NearestStopWalk) {
    struct Case { int32_t est; int32_t stop; } cases[] = {
        {285082, 262144},   // f/4.35 -> f/4
        {65536, 91750},     // below the first stop
        {50000000, 1048576},// far beyond the last stop
        {157286, 131072},   // just nearer to f/2 than to f/2.8
        {131072, 131072},
    };
    for (const auto& c : cases) EXPECT_EQ(nearestApertureStop(kSummicron, c.est).value(), c.stop) << c.est;
    EXPECT_EQ(nearestApertureStop({183501}, 0).value(), 183501);
    // Two equally near stops: the walk goes on to the larger f-number.
    EXPECT_EQ(nearestApertureStop({100, 200, 400}, 150).value(), 200);
    EXPECT_FALSE(nearestApertureStop({}, 285082).has_value());
}

TEST(ApertureMath, MaxApertureInThousandths) {
    EXPECT_EQ(maxApertureThousandths(91750), 970u);
    EXPECT_EQ(maxApertureThousandths(131072), 1999u);  // the quotient lies just below 2000
    EXPECT_EQ(maxApertureThousandths(183501), 2970u);
    EXPECT_EQ(maxApertureThousandths(62259), static_cast<uint32_t>(-148));  // f/0.95
}

TEST(ApertureMath, FocalLengthThousandths) {
    EXPECT_EQ(focalLengthThousandths(35.0), 35000);
    EXPECT_EQ(focalLengthThousandths(28.0004), 28000);
    EXPECT_EQ(focalLengthThousandths(28.0005), 28001);
    EXPECT_EQ(focalLengthThousandths(1e12), INT32_MAX);  // a mistyped database stays defined
    EXPECT_EQ(focalLengthThousandths(-1e12), INT32_MIN);
    EXPECT_EQ(focalLengthThousandths(std::nan("")), 0);
}

TEST(LensCode, TextAndValueFromTheLensByte) {
    struct Case { uint32_t byte; const char* text; uint8_t code; } cases[] = {
        {0x19, "000110", 6}, {0x00, "000000", 0}, {0x03, "000000", 0},
        {0xFC, "111111", 63}, {180, "101101", 45}, {0x1FC, "111111", 63},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lensCodeText(c.byte), c.text) << c.byte;
        EXPECT_EQ(lensCodeValue(c.byte), c.code) << c.byte;
    }
}
