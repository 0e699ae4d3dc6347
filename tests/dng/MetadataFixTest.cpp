// The metadata fixes of a camera DNG, on hand-built directories.
#include <gtest/gtest.h>

#include "dng/DNGlib.h"
#include "lens/lensdb.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stops f/1.4, 2, 2.8, 4, 5.6, 8, 11 and 16 in 16.16 fixed point.
const std::vector<int32_t> kStops = {91750, 131072, 183501, 262144, 367002, 524288, 720896, 1048576};

// The fixture runs fixDNGMetadata on directories filled by hand. SetUp builds a small lens
// database and the camera's own EXIF entries, a test picks the lens through note.lensValue, fix()
// runs the repair, and rational() and text() read the result back. The camera's 28/10 and 3/1
// differ from the values these tests expect the repair to write, so an untouched entry can be told
// from a rewritten one.
class MetadataFixTest : public ::testing::Test {
protected:
    void SetUp() override {
        lensdb::Lensdbtype lens;
        lens.apertures = kStops;
        lens.maker = "Leica";
        lens.model = "Summicron-M 35mm f/2";
        lens.serialNo = "3456789";
        lens.focalLength = 35.0;
        lenses.lenses["101101"] = lens;
        // One object is changed and stored again, so a later lens inherits what is not reset: the
        // maker stays Leica, the serial number stays empty from here on, and the last two lenses
        // keep the 28 mm focal length.
        lens.serialNo = "";
        lens.model = "Elmarit-M 28mm f/2.8";
        lens.focalLength = 28.0;
        // Dropping f/1.4 and f/2 makes 183501 (f/2.8) the first stop, which leaves room for an
        // estimate below the list.
        lens.apertures.erase(lens.apertures.begin(), lens.apertures.begin() + 2);
        lenses.lenses["000000"] = lens;
        lens.model = "Noctilux-M 50mm f/0.95";
        lens.apertures = {62259, 65536, 91750};
        lenses.lenses["010101"] = lens;
        lens.model = "Without stops";
        lens.apertures.clear();
        lenses.lenses["111111"] = lens;

        // What the camera wrote: its own FNumber and MaxApertureValue.
        dng.AddIFDTag(&dng.exifIfd, dngtag::FNumber, uint32_t(28), uint32_t(10));
        dng.AddIFDTag(&dng.exifIfd, dngtag::MaxApertureValue, uint32_t(3), uint32_t(1));
        dng.AddIFDTag(&dng.exifIfd, dngtag::FocalLengthIn35mmFilm, uint16_t(67));
        dng.AddIFDTag(&dng.exifIfd, dngtag::ExposureBiasValue, int32_t(0), int32_t(1));
        dng.AddIFDTag(&dng.exifIfd, dngtag::ExposureTime, uint32_t(4000), uint32_t(1000000));
        // est = mn0311 - mn0312 + 285082 = 285082, about f/4.35.
        note.mn0311 = {12345, 65536};
        note.mn0312 = {12345, 65536};
        // This is f/4 exactly, while the estimate is 285082, so a test that expects the estimate
        // would notice an FNumber taken from here.
        note.mn0313 = {262144, 65536};
    }

    // A Rational is read as two 32-bit numbers and not reduced, so tests compare the exact
    // numerator and denominator. For a missing tag at() throws, which fails the test instead of
    // comparing an invented value.
    std::pair<uint32_t, uint32_t> rational(uint16_t tag) {
        const auto v = DNGlib::ParseLong(dng.exifIfd.at(tag).data, 2);
        return {v.at(0), v.at(1)};
    }
    // The terminating NUL stays in the result. Expected strings therefore carry an explicit
    // length, such as 6 for "Leica\0"; without it the constructor would stop at the NUL and the
    // comparison would fail.
    std::string text(uint16_t tag) {
        const auto& d = dng.exifIfd.at(tag).data;
        return std::string(d.begin(), d.end());
    }
    std::string fix(bool lensFix, const std::string& override = "") {
        ::testing::internal::CaptureStdout();
        // The status must be 0 even when an error text is printed: an undetected lens is reported
        // on stdout but does not fail the repair.
        EXPECT_EQ(dng.fixDNGMetadata(note, lensFix, override), 0);
        return ::testing::internal::GetCapturedStdout();
    }
    bool hasLensEntries() {
        return dng.exifIfd.count(dngtag::LensMake) || dng.exifIfd.count(dngtag::LensModel) ||
               dng.exifIfd.count(dngtag::LensSerialNumber);
    }

    // Members are built in the order of declaration, so the database has to stand before dng,
    // which is given its address.
    lensdb lenses{""};
    DNGlib dng{&lenses, nullptr};
    DNGlib::MakerNoteStruct note;
};

TEST_F(MetadataFixTest, ACodedLensIsTakenFromTheDatabase) {
    note.lensValue = 180;  // bits 10110100: lens code 101101
    EXPECT_EQ(fix(true, "000000"), "") << "the camera's code wins over the option";
    EXPECT_EQ(text(dngtag::LensMake), std::string("Leica\0", 6));
    EXPECT_EQ(text(dngtag::LensModel), std::string("Summicron-M 35mm f/2\0", 21));
    EXPECT_EQ(text(dngtag::LensSerialNumber), std::string("3456789\0", 8));
    EXPECT_EQ(rational(dngtag::FocalLength), std::make_pair(35000u, 1000u));
    // The lens replaces the 67 from SetUp. A factor of 1.33 gives 46.55 for 35 mm, rounded to 47,
    // and 37.24 for the 28 mm lens below, rounded to 37.
    EXPECT_EQ(dng.exifIfd.at(dngtag::FocalLengthIn35mmFilm).data, (Bytes{47, 0}));
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(262144u, 65536u)) << "the nearest stop, f/4";
    // The widest stop as an APEX value: 2 * log2(1.4) is 0.9708, and the thousandths are cut to
    // 970, not rounded to 971.
    EXPECT_EQ(rational(dngtag::MaxApertureValue), std::make_pair(970u, 1000u));
    EXPECT_EQ(dng.ifd0.at(dngtag::MakerNoteSafety).data, (Bytes{1, 0}));
}

TEST_F(MetadataFixTest, TheStopWalkAndTheLensWithoutSerialNumber) {
    note.lensValue = 3;  // frame-selector bits only: a recorded lens, code 000000
    // The estimate's formula solved for mn0312: 12345 + 285082 - 65536 = 231891, which leaves
    // 65536 when subtracted again.
    note.mn0312.first = note.mn0311.first + 285082 - 65536;  // est 65536, f/1
    EXPECT_EQ(fix(true), "");
    EXPECT_EQ(dng.exifIfd.count(dngtag::LensSerialNumber), 0u);
    EXPECT_EQ(text(dngtag::LensModel), std::string("Elmarit-M 28mm f/2.8\0", 21));
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(183501u, 65536u)) << "below the first stop: the first";
    EXPECT_EQ(rational(dngtag::MaxApertureValue), std::make_pair(2970u, 1000u));
    EXPECT_EQ(dng.exifIfd.at(dngtag::FocalLengthIn35mmFilm).data, (Bytes{37, 0}));

    // The numerator becomes -4702573, so it has to be signed. The estimate of 5000000 is about
    // f/76, and the walk must end at the last stop. FNumber is worked out anew from the maker
    // note, not from the entry the first run left.
    note.mn0312.first = note.mn0311.first + 285082 - 5000000;  // far above f/16
    fix(true);
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(1048576u, 65536u));
}

TEST_F(MetadataFixTest, TheOverrideStandsInForAnUncodedLensOnly) {
    note.lensValue = 0;
    // Here the option decides, because a lensValue of 0 means that no lens was recorded; with a
    // code of its own the camera wins, as the first test shows.
    EXPECT_EQ(fix(true, "101101"), "");
    EXPECT_EQ(text(dngtag::LensModel), std::string("Summicron-M 35mm f/2\0", 21));
}

TEST_F(MetadataFixTest, NoLensCodeAndNoOverrideIsError13) {
    note.lensValue = 0;
    EXPECT_EQ(fix(true), "Error #0013: Lens could not be detected.\n");
    EXPECT_FALSE(hasLensEntries());
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(285082u, 65536u)) << "the camera's estimate";
    EXPECT_EQ(rational(dngtag::MaxApertureValue), std::make_pair(3u, 1u));
}

TEST_F(MetadataFixTest, WithoutTheLensFixOnlyTheEstimateIsWritten) {
    note.lensValue = 180;
    EXPECT_EQ(fix(false), "");
    EXPECT_FALSE(hasLensEntries());
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(285082u, 65536u));
    EXPECT_EQ(rational(dngtag::MaxApertureValue), std::make_pair(3u, 1u));
    EXPECT_EQ(dng.exifIfd.at(dngtag::FocalLengthIn35mmFilm).data, (Bytes{67, 0}));
    // SetUp writes no FocalLength, so a count of 0 shows that the repair added none.
    EXPECT_EQ(dng.exifIfd.count(dngtag::FocalLength), 0u);
    EXPECT_EQ(dng.ifd0.count(dngtag::MakerNoteSafety), 1u);
}

TEST_F(MetadataFixTest, AnUnknownLensLeavesTheFileAsItWas) {
    note.lensValue = 0x7C;  // code 011111 is not listed
    EXPECT_EQ(fix(true), "");
    EXPECT_FALSE(hasLensEntries());
    // Unlike the case without any lens code, not even the estimate is written when the code is
    // missing from the database.
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(28u, 10u));

    note.lensValue = 0;
    EXPECT_EQ(fix(true, "10110"), "") << "an override that is no code is looked up unchanged";
    EXPECT_FALSE(hasLensEntries());
}

TEST_F(MetadataFixTest, LensesWithoutStopsOrBelowF1) {
    note.lensValue = 0xFC;  // 111111: listed without stops
    fix(true);
    EXPECT_EQ(text(dngtag::LensModel), std::string("Without stops\0", 14));
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(285082u, 65536u)) << "the estimate stands";
    EXPECT_EQ(rational(dngtag::MaxApertureValue), std::make_pair(3u, 1u)) << "no smallest stop: unchanged";

    note.lensValue = 0x54;  // 010101: f/0.95 has a negative APEX value
    fix(true);
    EXPECT_EQ(text(dngtag::LensModel), std::string("Noctilux-M 50mm f/0.95\0", 23));
    // The estimate of f/4.35 lies above this lens's last stop, f/1.4, so that stop is taken.
    EXPECT_EQ(rational(dngtag::FNumber), std::make_pair(91750u, 65536u));
    // 2 * log2(0.95) is about -0.15, which an unsigned Rational cannot hold, so the value is held
    // at 0.
    EXPECT_EQ(rational(dngtag::MaxApertureValue), std::make_pair(0u, 1000u)) << "written as f/1";
}

TEST_F(MetadataFixTest, ExposureBiasInThirds) {
    // The bias is rounded to the nearest third, with halves away from zero: 67/100 is 2.01 thirds
    // and gives 2, while 1/2 and -1/2 are 1.5 thirds either way and give 2 and -2.
    const struct {
        int32_t n, d, thirds;
    } cases[] = {{67, 100, 2}, {-67, 100, -2}, {-1, 3, -1}, {0, 1, 0}, {1, 2, 2}, {-1, 2, -2}, {5, 1, 15}};
    for (const auto& c : cases) {
        dng.AddIFDTag(&dng.exifIfd, dngtag::ExposureBiasValue, c.n, c.d);
        fix(false);
        const auto& e = dng.exifIfd.at(dngtag::ExposureBiasValue);
        EXPECT_EQ(e.type, tifftype::SRational);
        EXPECT_EQ(DNGlib::ParseSRational(e.data, 1).at(0), std::make_pair(c.thirds, 3)) << c.n << "/" << c.d;
    }
    // A zero denominator carries no bias: the entry stays as the camera wrote it.
    dng.AddIFDTag(&dng.exifIfd, dngtag::ExposureBiasValue, int32_t(5), int32_t(0));
    fix(false);
    EXPECT_EQ(DNGlib::ParseSRational(dng.exifIfd.at(dngtag::ExposureBiasValue).data, 1).at(0), std::make_pair(5, 0));
}

TEST_F(MetadataFixTest, TheThreeImpreciseExposureTimes) {
    // 1/6000 s is 166.7 microseconds and 1/3000 s is 333.3, so 166 and 333 are cut values that get
    // their exact fraction back. 250 microseconds is exactly 1/4000 s and keeps the camera's
    // numbers, unreduced.
    const struct {
        uint32_t n, d, newN, newD;
    } cases[] = {{166, 1000000, 1, 6000},  {333, 1000000, 1, 3000}, {666, 100000, 1, 1500},
                 {250, 1000000, 250, 1000000}, {4000, 1000000, 4000, 1000000}};
    for (const auto& c : cases) {
        dng.AddIFDTag(&dng.exifIfd, dngtag::ExposureTime, c.n, c.d);
        fix(false);
        EXPECT_EQ(rational(dngtag::ExposureTime), std::make_pair(c.newN, c.newD)) << c.n << "/" << c.d;
        EXPECT_EQ(dng.exifIfd.at(dngtag::ExposureTime).type, tifftype::Rational);
    }
}

TEST_F(MetadataFixTest, MissingExposureEntriesStayMissing) {
    dng.exifIfd.erase(dngtag::ExposureBiasValue);
    dng.exifIfd.erase(dngtag::ExposureTime);
    // The repair has to cope with absent entries and must not create them with a default.
    fix(false);
    EXPECT_EQ(dng.exifIfd.count(dngtag::ExposureBiasValue), 0u);
    EXPECT_EQ(dng.exifIfd.count(dngtag::ExposureTime), 0u);
}

}  // namespace
