/*
 * Checks the directory tree that buildDngTree makes from an ImageRecord and a set of options,
 * before any file is written. Helper functions assemble the expected entries as Row tables, which
 * expectDirectory then compares with a built directory by tag, type, count and bytes. Without a
 * preview the raw image shares IFD0 with the camera data; with one, IFD0 describes the preview and
 * the raw image moves to a SubIFD. Tests go through Built, whose record keeps its values between
 * builds while each build replaces the tree.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "DngExpect.h"
#include "dng/DngBuilder.h"
#include "input/ImageRecord.h"
#include "tiff/Tags.h"

using namespace dngexpect;

namespace {

// Entries of IFD0 that both shapes share, for the record of fillRecord().
std::vector<Row> commonIfd0(bool alt) {
    // M writes each signed fraction as two little-endian 32-bit words, so nine pairs become 72
    // bytes while the entry's count stays 9.
    const Bytes m1 = alt ? M({{107, 125}, {-335, 1647}, {-2, 303}, {-53, 125}, {34, 25}, {73, 250}, {-37, 500},
                              {144, 583}, {449, 500}})
                         : M({{625, 597}, {-110, 207}, {16, 125}, {-138, 319}, {761, 625}, {112, 463},
                              {-150, 1693}, {229, 926}, {179, 250}});
    const Bytes m2 = alt ? M({{313, 500}, {-59, 579}, {-29, 617}, {-210, 563}, {229, 200}, {193, 1000},
                              {-72, 511}, {59, 200}, {621, 1000}})
                         : M({{307, 400}, {-439, 2000}, {-14, 459}, {-293, 500}, {2345, 1661}, {187, 1007},
                              {-97, 400}, {115, 287}, {544, 827}});
    // Both calibrations expect the same identity matrix; alt changes just the two colour matrices
    // and the model text.
    const Bytes identity = M({{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
    // The entry's count is derived from this text plus its terminating zero: 17 + 1 = 18 normally,
    // 20 + 1 = 21 for alt. UniqueCameraModel keeps the 18-byte text in both cases.
    const std::string model = alt ? "M8RAW Digital Camera" : "M8 Digital Camera";
    // StripOffsets and ExifIFD are expected as zero, since the tree holds no file positions at
    // this stage. AsShotNeutral repeats the fractions that fillRecord puts in mn0322, mn0323 and
    // mn0324.
    return {
        {tag::Compression, SHORT, 1, S(1)},
        {tag::Make, ASCII, 16, A("Leica Camera AG")},
        {tag::Model, ASCII, uint32_t(model.size() + 1), A(model)},
        {tag::StripOffsets, LONG, 1, L(0)},
        {tag::Orientation, SHORT, 1, S(1)},
        {tag::PlanarConfiguration, SHORT, 1, S(1)},
        {tag::ResolutionUnit, SHORT, 1, S(2)},
        {tag::Software, ASCII, 6, A("1.107")},
        {tag::Artist, ASCII, 1, {0}},
        {tag::Copyright, ASCII, 1, {0}},
        {tag::ExifIFD, LONG, 1, L(0)},
        {tag::SelfTimerMode, SHORT, 1, S(0)},
        {tag::DateTimeOriginal, ASCII, 20, A("2008:05:17 14:03:22")},
        {tag::FocalPlaneXResolution, RATIONAL, 1, R(3729, 1)},
        {tag::FocalPlaneYResolution, RATIONAL, 1, R(3764, 1)},
        {tag::FocalPlaneResolutionUnit, SHORT, 1, S(2)},
        {tag::TIFFEPStandardID, BYTE, 4, {0, 0, 0, 1}},
        {tag::DNGVersion, BYTE, 4, {1, 4, 0, 0}},
        {tag::UniqueCameraModel, ASCII, 18, A("M8 Digital Camera")},
        {tag::ColorMatrix1, SRATIONAL, 9, m1},
        {tag::ColorMatrix2, SRATIONAL, 9, m2},
        {tag::CameraCalibration1, SRATIONAL, 9, identity},
        {tag::CameraCalibration2, SRATIONAL, 9, identity},
        {tag::AsShotNeutral, RATIONAL, 3, cat({R(1, 1), R(256, 601), R(256, 434)})},
        {tag::BaselineNoise, RATIONAL, 1, R(1, 1)},
        {tag::BaselineSharpness, RATIONAL, 1, R(1, 1)},
        {tag::CameraSerialNumber, ASCII, 8, A("3104567")},
        {tag::MakerNoteSafety, SHORT, 1, S(1)},
        {tag::CalibrationIlluminant1, SHORT, 1, S(17)},
        {tag::CalibrationIlluminant2, SHORT, 1, S(21)},
    };
}

// The raw image's entries, for a 3968 x 2646 image.
std::vector<Row> rawImage(uint32_t whiteLevel, bool inSubIfd) {
    // Sizes follow from 3968 x 2646 at two bytes per pixel: 3968 * 2646 * 2 = 20998656 bytes in
    // one strip. The crop starts at 2,2 and loses two pixels on each side, giving 3964 x 2642.
    std::vector<Row> rows = {
        {tag::NewSubFileType, LONG, 1, L(0)},
        {tag::ImageWidth, LONG, 1, L(3968)},
        {tag::ImageLength, LONG, 1, L(2646)},
        {tag::BitsPerSample, SHORT, 1, S(16)},
        {tag::PhotometricInterpretation, SHORT, 1, S(32803)},
        {tag::SamplesPerPixel, SHORT, 1, S(1)},
        {tag::RowsPerStrip, LONG, 1, L(2646)},
        {tag::StripByteCounts, LONG, 1, L(20998656)},
        {tag::XResolution, RATIONAL, 1, R(300, 1)},
        {tag::YResolution, RATIONAL, 1, R(300, 1)},
        {tag::CFARepeatPatternDim, SHORT, 2, cat({S(2), S(2)})},
        {tag::CFAPattern, BYTE, 4, {0, 1, 1, 2}},
        {tag::WhiteLevel, LONG, 1, L(whiteLevel)},
        {tag::DefaultCropOrigin, SHORT, 2, cat({S(2), S(2)})},
        {tag::DefaultCropSize, SHORT, 2, cat({S(3964), S(2642)})},
        {tag::BayerGreenSplit, LONG, 1, L(500)},
        {tag::AntiAliasStrength, RATIONAL, 1, R(0, 1)},
    };
    // In IFD0 these four tags already come from commonIfd0. Adding them there as well would put
    // duplicates in the joined table, and expectDirectory demands strictly ascending tags.
    if (inSubIfd) {
        rows.push_back({tag::Compression, SHORT, 1, S(1)});
        rows.push_back({tag::StripOffsets, LONG, 1, L(0)});
        rows.push_back({tag::PlanarConfiguration, SHORT, 1, S(1)});
        rows.push_back({tag::ResolutionUnit, SHORT, 1, S(2)});
    }
    return rows;
}

// Rows above are grouped by topic, not by number, so they must be sorted before expectDirectory
// checks the table's order.
std::vector<Row> sorted(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.tag < b.tag; });
    return rows;
}

// Takes the first table by value, so the caller's copy survives. The whole result is sorted again,
// which lets calls be nested; a tag present in both tables is kept twice and fails the order
// check.
std::vector<Row> join(std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return sorted(std::move(a));
}

// The level here is the value expected in the file, after any ISO scaling. At the ISO 160 of
// fillRecord, 92 stays 92.
std::vector<Row> blackLevel(uint16_t level) {
    return {{tag::BlackLevelRepeatDim, SHORT, 2, cat({S(1), S(1)})}, {tag::BlackLevel, SHORT, 1, S(level)}};
}

// Change the record between construction and build; the constructor fills it with the standard
// values, and later builds reuse whatever was changed.
struct Built {
    ImageRecord record;
    DngTree tree;
    Built() { fillRecord(record); }
    void build(bool preview, bool blackLevelSet, uint16_t level, bool altCalibration) {
        DngBuildOptions options;
        options.preview = preview;
        // When the flag is false, level is ignored and the option keeps its default, for which the
        // tests expect no black level entries.
        if (blackLevelSet) options.blackLevel = level;
        options.altCalibration = altCalibration;
        tree = buildDngTree(record, options);
    }
};

}  // namespace

TEST(DngTree, RawImageInIfd0WithoutPreview) {
    Built b;
    b.build(false, false, 92, false);
    expectDirectory(b.tree.ifd0, join(rawImage(16383, false), commonIfd0(false)), "IFD0");
    // 17 raw image entries plus 30 common ones; the black level pair below brings the total to 49.
    EXPECT_EQ(b.tree.ifd0.size(), 47u);
    EXPECT_TRUE(b.tree.subIfds.empty());

    b.build(false, true, 92, false);
    expectDirectory(b.tree.ifd0, join(join(rawImage(16383, false), commonIfd0(false)), blackLevel(92)), "IFD0 -b");
    EXPECT_EQ(b.tree.ifd0.size(), 49u);
}

TEST(DngTree, PreviewInIfd0AndRawImageInSubIfd) {
    Built b;
    b.build(true, true, 92, false);
    // An assertion that ends the test, because at(0) below needs an existing SubIFD.
    ASSERT_EQ(b.tree.subIfds.size(), 1u);
    // The preview is 320 x 240 with three 8-bit samples, so its strip takes 320 * 240 * 3 = 230400
    // bytes.
    const std::vector<Row> preview = {
        {tag::NewSubFileType, LONG, 1, L(1)},
        {tag::ImageWidth, LONG, 1, L(320)},
        {tag::ImageLength, LONG, 1, L(240)},
        {tag::BitsPerSample, SHORT, 3, cat({S(8), S(8), S(8)})},
        {tag::PhotometricInterpretation, SHORT, 1, S(2)},
        {tag::SamplesPerPixel, SHORT, 1, S(3)},
        {tag::RowsPerStrip, LONG, 1, L(240)},
        {tag::StripByteCounts, LONG, 1, L(230400)},
        {tag::XResolution, RATIONAL, 1, R(72, 1)},
        {tag::YResolution, RATIONAL, 1, R(72, 1)},
        {tag::SubIFDs, LONG, 1, L(0)},
    };
    expectDirectory(b.tree.ifd0, join(preview, commonIfd0(false)), "IFD0");
    EXPECT_EQ(b.tree.ifd0.size(), 41u);
    // The raw image in a SubIFD is expected with white level 16384, against 16383 in IFD0. Its 17
    // entries, the four extra ones and the black level pair make 23.
    expectDirectory(b.tree.subIfds.at(0), join(rawImage(16384, true), blackLevel(92)), "SubIFD");
    EXPECT_EQ(b.tree.subIfds.at(0).size(), 23u);

    b.build(true, false, 92, false);
    EXPECT_EQ(b.tree.subIfds.at(0).size(), 21u);
    EXPECT_EQ(b.tree.ifd0.has(tag::BlackLevel), false);
}

TEST(DngTree, AlternativeCalibrationChangesModelAndMatricesOnly) {
    Built b;
    b.build(false, false, 92, true);
    expectDirectory(b.tree.ifd0, join(rawImage(16383, false), commonIfd0(true)), "IFD0 -c");
    const auto& model = b.tree.ifd0.entries().at(tag::Model);
    EXPECT_EQ(model.count, 21u);
    EXPECT_EQ(model.bytes.size(), 21u) << "the layout pads the odd length";
}

TEST(DngTree, BlackLevelScaledByIso) {
    struct Case {
        uint16_t iso, level, want;
    } cases[] = {
        {160, 92, 92}, {320, 92, 184}, {400, 92, 92}, {640, 92, 368},
        {1250, 92, 736}, {2500, 92, 1472}, {2500, 5000, 14464}, {640, 0, 0},
    };
    // The expected factor is 2 at ISO 320, 4 at 640, 8 at 1250 and 16 at 2500, while 160 and 400
    // leave the level alone. The result wraps at 16 bits: 5000 * 16 = 80000, and 80000 - 65536 =
    // 14464.
    for (const auto& c : cases) {
        Built b;
        b.record.exif.isoSpeedRatings = c.iso;
        b.build(false, true, c.level, false);
        EXPECT_EQ(b.tree.ifd0.entries().at(tag::BlackLevel).bytes, S(c.want)) << "ISO " << c.iso << " level " << c.level;
    }
}

TEST(DngTree, EmptyTextsAndSizesFromTheRecord) {
    Built b;
    b.record.exif.make.clear();
    b.record.exif.software.clear();
    b.record.exif.dateTimeOriginal.clear();
    b.record.image.width = 100;
    b.record.image.height = 50;
    b.build(false, false, 92, false);
    // An empty text still yields an entry, holding just the terminating zero with a count of 1.
    for (uint16_t number : {tag::Make, tag::Software, tag::DateTimeOriginal}) {
        const auto& t = b.tree.ifd0.entries().at(number);
        EXPECT_EQ(t.type, ASCII);
        EXPECT_EQ(t.count, 1u);
        EXPECT_EQ(t.bytes, Bytes{0});
    }
    // 100 * 50 * 2 = 10000 bytes, and the crop is 100 - 4 by 50 - 4, so both follow the record's
    // dimensions.
    EXPECT_EQ(b.tree.ifd0.entries().at(tag::StripByteCounts).bytes, L(10000));
    EXPECT_EQ(b.tree.ifd0.entries().at(tag::DefaultCropSize).bytes, cat({S(96), S(46)}));
}

TEST(DngTree, BuildingTwiceGivesTheSameDirectories) {
    Built b;
    b.build(true, true, 92, false);
    // Copies are taken here because the next build assigns a new tree to b.tree.
    const tiff::TiffDirectory ifd0 = b.tree.ifd0, sub = b.tree.subIfds.at(0), exif = b.tree.exif;
    b.build(true, true, 92, false);
    auto same = [](const tiff::TiffDirectory& x, const tiff::TiffDirectory& y) {
        // The loop looks up only the entries of x, so the size comparison is what catches extra
        // ones in y.
        if (x.size() != y.size()) return false;
        for (const auto& [tag, e] : x) {
            const tiff::TiffEntry* other = y.find(tag);
            if (other == nullptr || other->bytes != e.bytes || other->type != e.type || other->count != e.count)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(same(ifd0, b.tree.ifd0));
    EXPECT_TRUE(same(sub, b.tree.subIfds.at(0)));
    EXPECT_TRUE(same(exif, b.tree.exif));
}
