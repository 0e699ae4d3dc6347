/*
 * Builds the EXIF directory with and without the data of a lens and checks which source its values
 * come from. LensCase puts one lens into a database and the matching code into the record; build()
 * has chooseLens() look it up, hands the result to buildDngTree() through the options and returns
 * the EXIF directory. The expected rows start from withoutLens(), over which replaced() lays those
 * the lens changes or adds. Changes to the record have to come before build(), and the reference
 * it returns shows the latest build.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "DngExpect.h"
#include "dng/DngBuilder.h"
#include "input/ImageRecord.h"
#include "lens/LensChoice.h"
#include "lens/LensDatabase.h"

using namespace dngexpect;

namespace {

// f/1.4, 2, 2.8, 4, 5.6, 8, 11, 16 in 16.16 fixed point.
const std::vector<int32_t> kStops{91750, 131072, 183501, 262144, 367002, 524288, 720896, 1048576};

// The defaults describe a complete lens. Tests take one part away at a time: a focal length of 0
// stands for none, and the stops or the serial number can be empty.
Lens lens(double focal, std::vector<int32_t> stops = kStops, std::string serial = "3456789") {
    Lens l;
    l.apertures = std::move(stops);
    l.maker = "Leica Camera AG";
    l.model = "Summilux-M 1:1.4/50";
    l.serialNo = std::move(serial);
    l.focalLength = focal;
    return l;
}

// The number and the bits have to name the same code: 010011 is 16 + 2 + 1 = 19. The bits are also
// the key under which the database holds the lens.
struct LensCase {
    ImageRecord record;
    LensDatabase db{"./"};
    DngTree tree;
    explicit LensCase(const Lens& l = lens(50.0)) {
        fillRecord(record);
        db.lenses["010011"] = l;
        record.exif.lensCode = 19;
        record.exif.lensCodeBits = "010011";
    }
    // The EXIF directory as the conversion builds it, with -l when lensFix.
    const tiff::TiffDirectory& build(bool lensFix) {
        const LensChoice choice =
            chooseLens(db, record.exif.lensCode != 0, record.exif.lensCodeBits, LensOptions{lensFix, ""});
        DngBuildOptions options;
        options.lens = choice.lens;
        tree = buildDngTree(record, options);
        return tree.exif;
    }
};

// The EXIF directory of fillRecord() without the lens database.
std::vector<Row> withoutLens() {
    return {
        {33434, RATIONAL, 1, R(1, 250)},
        {33437, RATIONAL, 1, R(285082, 65536)},
        {34850, SHORT, 1, S(3)},
        {34855, SHORT, 1, S(160)},
        {36864, UNDEFINED, 4, {'0', '2', '2', '0'}},
        {36867, ASCII, 20, A("2008:05:17 14:03:22")},  // DateTimeOriginal, as in IFD0
        {36868, ASCII, 20, A("2008:05:17 14:03:22")},
        {37377, SRATIONAL, 1, SR(7965784, 1000000)},
        {37380, SRATIONAL, 1, SR(-1, 3)},
        {37381, RATIONAL, 1, R(0, 1)},
        {37383, SHORT, 1, S(2)},
        {37384, SHORT, 1, S(0)},
        {37385, SHORT, 1, S(0)},
        {37386, RATIONAL, 1, R(0, 1)},
        {37500, UNDEFINED, 220, Bytes(220, 0x5A)},
        {41728, UNDEFINED, 1, {0x03}},
        {41729, UNDEFINED, 1, {0x01}},
        {41987, SHORT, 1, S(0)},
        {41988, RATIONAL, 1, R(0, 1)},
        {41989, SHORT, 1, S(0)},
        {41990, SHORT, 1, S(0)},
        {42016, ASCII, 33, A("00000000000000000000000000000000")},
    };
}

// The rows must be in ascending tag order. The search stops at the first tag not below the changed
// one, which is either that tag, overwritten in place, or the spot for a new row: 33437 is
// overwritten, 42034 goes after the last row, 42016. The search starts anew for each change
// because insert() invalidates the iterator.
std::vector<Row> replaced(std::vector<Row> rows, const std::vector<Row>& changes) {
    for (const Row& c : changes) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.tag >= c.tag; });
        if (it != rows.end() && it->tag == c.tag)
            *it = c;
        else
            rows.insert(it, c);
    }
    return rows;
}

}  // namespace

TEST(ExifDirectory, WithoutTheLensDatabase) {
    LensCase s;
    expectDirectory(s.build(false), withoutLens(), "lensFix off");
    EXPECT_FALSE(s.tree.ifd0.has(50736)) << "no LensInfo without lens data";
    // Lens code 0, or a code the database lacks: the same directory.
    s.record.exif.lensCode = 0;
    // The bits still name a lens the database has, so the code of 0 alone has to prevent the
    // lookup.
    expectDirectory(s.build(true), withoutLens(), "no lens code");
    // The code is set again so that only the unknown bits can be the reason for finding no lens.
    s.record.exif.lensCode = 19;
    s.record.exif.lensCodeBits = "111111";
    expectDirectory(s.build(true), withoutLens(), "unknown code");
    // A JPG without a shooting time: none in the EXIF directory.
    s.record.exif.dateTimeOriginal.clear();
    // Here the entry is left out, whereas IFD0 keeps tag 36867 with an empty text.
    EXPECT_FALSE(s.build(false).has(36867));
}

TEST(ExifDirectory, WithTheLensDatabase) {
    LensCase s;
    const auto& dir = s.build(true);
    expectDirectory(dir,
                    replaced(withoutLens(), {
                                                {33437, RATIONAL, 1, R(262144, 65536)},  // est f/4.35 -> f/4
                                                {37381, RATIONAL, 1, R(970, 1000)},
                                                {37386, RATIONAL, 1, R(50000, 1000)},
                                                {41989, SHORT, 1, S(67)},
                                                // LensSpecification: 50-50 mm, f/1.4 at both ends
                                                {42034, RATIONAL, 4,
                                                 cat({R(50000, 1000), R(50000, 1000), R(1400, 1000),
                                                      R(1400, 1000)})},
                                                {42035, ASCII, 16, A("Leica Camera AG")},
                                                {42036, ASCII, 20, A("Summilux-M 1:1.4/50")},
                                                {42037, ASCII, 8, A("3456789")},
                                            }),
                    "lens 010011");
    // The lens overwrites four of the 22 rows and adds four, 42034 to 42037.
    EXPECT_EQ(dir.size(), 26u);
    // The same range as IFD0's LensInfo.
    const tiff::TiffEntry* info = s.tree.ifd0.find(50736);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, RATIONAL);
    EXPECT_EQ(info->count, 4u);
    EXPECT_EQ(info->bytes, dir.find(42034)->bytes);
    // The lens's focal length goes into the directory; the record stays as read.
    EXPECT_EQ(s.record.exif.focalLength.numerator, 0u);
    EXPECT_EQ(s.record.exif.focalLengthIn35mmFilm, 0);

    // An empty serial number leaves its entry out instead of writing an empty text, so one entry
    // fewer remains.
    LensCase noSerial(lens(50.0, kStops, ""));
    EXPECT_EQ(noSerial.build(true).size(), 25u);
    EXPECT_EQ(noSerial.tree.exif.has(42037), false);
}

TEST(ExifDirectory, FNumberSnapsToTheNearestStop) {
    // The stop is chosen by the plain difference of the f-numbers, not by their ratio. The last
    // case depends on this: 157286 is 26214 above f/2 and 26215 below f/2.8, while by ratio f/2.8
    // would be nearer. Estimates outside the list take its first or last stop.
    struct Case {
        int32_t mn0311, mn0312;
        uint32_t want;
    } cases[] = {
        {0, 0, 262144},                    // est 285082 (f/4.35): f/4
        {0, 285082 - 65536, 91750},        // est f/1: the first stop
        {50000000, 0, 1048576},            // far beyond f/16: the last stop
        {0, 285082 - 157286, 131072},      // f/2.4: nearer to f/2
    };
    for (const auto& c : cases) {
        LensCase s;
        s.record.exif.mn0311.numerator = uint32_t(c.mn0311);
        s.record.exif.mn0312.numerator = uint32_t(c.mn0312);
        EXPECT_EQ(s.build(true).entries().at(33437).bytes, R(c.want, 65536)) << c.mn0311 << " " << c.mn0312;
    }
}

TEST(ExifDirectory, MaxApertureFromTheWidestStop) {
    // The value is 2 * log2(f-number) in thousandths, cut off and not rounded: f/1.4 gives 0.9708
    // and so 970, f/2.8 gives 2.9708 and so 2970. For f/2 the expected number is 1999, one below
    // the exact 2000, so a change to rounding would alter all three.
    struct Case {
        int32_t widest;
        uint32_t want;
    } cases[] = {{91750, 970}, {131072, 1999}, {183501, 2970}, {65536, 0},
                 {62259, 0}};  // f/0.95 has a negative APEX value: written as f/1
    for (const auto& c : cases) {
        LensCase s(lens(50.0, {c.widest, 1048576}));
        EXPECT_EQ(s.build(true).entries().at(37381).bytes, R(c.want, 1000)) << c.widest;
    }
}

TEST(ExifDirectory, FocalLengthIn35mm) {
    // The expected numbers fit a factor of 4/3 rounded to the nearest millimetre: 35 gives 46.7
    // and so 47, 50 gives 66.7 and so 67. A value already in the record wins over the calculated
    // one, as 135 does over 120.
    struct Case {
        double focal;
        uint16_t fromJpg, want;
    } cases[] = {{35.0, 0, 47}, {50.0, 0, 67}, {90.0, 0, 120}, {90.0, 135, 135}};
    for (const auto& c : cases) {
        LensCase s(lens(c.focal));
        s.record.exif.focalLengthIn35mmFilm = c.fromJpg;
        const auto& dir = s.build(true);
        EXPECT_EQ(dir.entries().at(37386).bytes, R(uint32_t(c.focal * 1000), 1000)) << c.focal;
        EXPECT_EQ(dir.entries().at(41989).bytes, S(c.want)) << c.focal << " jpg " << c.fromJpg;
    }
    // Without the lens the JPG's focal length counts; a zero denominator gives no value.
    LensCase s;
    s.record.exif.focalLength = {28, 1};
    EXPECT_EQ(s.build(false).entries().at(41989).bytes, S(37));
    LensCase z;
    // The zero denominator must be caught before the division; the entry is still written, with
    // the value 0.
    z.record.exif.focalLength = {28, 0};
    EXPECT_EQ(z.build(false).entries().at(41989).bytes, S(0));
}

// The lens is found but its focal length of 0 must not replace the camera's 28 mm. Both focal
// length entries then come from the record, the second as 28 * 4/3 = 37.3, rounded to 37.
TEST(ExifDirectory, ZoomWithoutFocalLengthKeepsTheCameraFocalLength) {
    LensCase s(lens(0.0));  // a zoom: the database gives no focal length
    s.record.exif.focalLength = {28000, 1000};
    const auto& dir = s.build(true);
    EXPECT_EQ(dir.entries().at(37386).bytes, R(28000, 1000));
    EXPECT_EQ(dir.entries().at(41989).bytes, S(37)) << "the equivalent of the camera's focal length";
    EXPECT_TRUE(dir.has(42036)) << "the rest of the lens data is still used";
}

// With no stops there is nothing to snap to, so the f-number stays at the estimate of
// 285082/65536, about f/4.35, and the maximum aperture is taken from the record unchanged.
TEST(ExifDirectory, LensWithoutStopsKeepsTheCameraValues) {
    LensCase s(lens(35.0, {}));
    s.record.exif.maxApertureValue = {297, 100};
    const auto& dir = s.build(true);
    EXPECT_EQ(dir.entries().at(33437).bytes, R(285082, 65536));
    EXPECT_EQ(dir.entries().at(37381).bytes, R(297, 100));
    EXPECT_EQ(dir.entries().at(37386).bytes, R(35000, 1000)) << "the rest of the lens data is still used";
    EXPECT_EQ(dir.has(42035), true);
}

// Unlike a text, which has at least its closing zero, an UNDEFINED value can be truly empty. The
// entry stays in the directory with no bytes.
TEST(ExifDirectory, EmptyUndefinedValuesAreInlineWithCountZero) {
    LensCase s;
    s.record.exif.exifVersion.clear();
    s.record.exif.makerNote.clear();
    const auto& dir = s.build(false);
    for (uint16_t tag : {uint16_t{36864}, uint16_t{37500}}) {
        EXPECT_EQ(dir.entries().at(tag).type, UNDEFINED);
        EXPECT_EQ(dir.entries().at(tag).count, 0u);
        EXPECT_EQ(dir.entries().at(tag).bytes.size(), 0u);
    }
}
