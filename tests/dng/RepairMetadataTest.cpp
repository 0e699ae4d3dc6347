// The metadata fixes of a camera DNG, on hand-built directories.
#include <gtest/gtest.h>

#include "dng/DngRepair.h"
#include "lens/LensChoice.h"
#include "lens/LensCode.h"
#include "lens/LensDatabase.h"
#include "tiff/Tags.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stops f/1.4, 2, 2.8, 4, 5.6, 8, 11 and 16 in 16.16 fixed point.
const std::vector<int32_t> kStops = {91750, 131072, 183501, 262144, 367002, 524288, 720896, 1048576};

// The fixture drives the repair in its two steps on a tree filled by hand: fix() lets chooseLens
// pick a lens from the maker note, the option and the database, then fixRepairMetadata writes the
// result into the EXIF directory and IFD0. Tests set note.lensValue or single entries first, and
// read the bytes back through rational() and text().
class MetadataFixTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lens lens;
        lens.apertures = kStops;
        lens.maker = "Leica";
        lens.model = "Summicron-M 35mm f/2";
        lens.serialNo = "3456789";
        lens.focalLength = 35.0;
        lenses.lenses["101101"] = lens;
        // The object is reused, so fields carry over: the serial number stays empty from here on,
        // and the last two lenses keep 28 mm. The lens range test relies on that with its
        // 28000/1000.
        lens.serialNo = "";
        lens.model = "Elmarit-M 28mm f/2.8";
        lens.focalLength = 28.0;
        lens.apertures.erase(lens.apertures.begin(), lens.apertures.begin() + 2);
        lenses.lenses["000000"] = lens;
        lens.model = "Noctilux-M 50mm f/0.95";
        lens.apertures = {62259, 65536, 91750};
        lenses.lenses["010101"] = lens;
        lens.model = "Without stops";
        lens.apertures.clear();
        lenses.lenses["111111"] = lens;

        // What the camera wrote: its own FNumber and MaxApertureValue.
        tree.exif.setRational(tag::FNumber, {28, 10});
        tree.exif.setRational(tag::MaxApertureValue, {3, 1});
        tree.exif.setShort(tag::FocalLengthIn35mmFilm, 67);
        tree.exif.setSRational(tag::ExposureBiasValue, {0, 1});
        tree.exif.setRational(tag::ExposureTime, {4000, 1000000});
        // est = mn0311 - mn0312 + 285082 = 285082, about f/4.35.
        note.mn0311 = {12345, 65536};
        note.mn0312 = {12345, 65536};
        // Kept apart from the estimate on purpose of the checks: 262144 is f/4, so an FNumber of
        // 285082 can only come from the formula.
        note.mn0313 = {262144, 65536};
    }

    // Returns the stored pair without reducing it, which lets a test tell 50/1 from 50000/1000. A
    // missing tag makes at() throw and the test fail.
    std::pair<uint32_t, uint32_t> rational(uint16_t tag) {
        const auto v = tiff::decodeLongs(tree.exif.entries().at(tag).bytes, 2);
        return {v.at(0), v.at(1)};
    }
    // The NUL that ends the stored text is part of the result, so expected strings are built with
    // a length that counts it.
    std::string text(uint16_t tag) {
        const auto& d = tree.exif.entries().at(tag).bytes;
        return std::string(d.begin(), d.end());
    }
    // The repair's lens choice and metadata fix; "13" when the choice asks
    // for error 13, the warning about an undetected lens.
    std::string fix(bool lensFix, const std::string& override = "") {
        // Whether a lens was recorded is passed apart from its code, because the code alone cannot
        // tell: a lensValue of 3 has the code 000000 and yet counts as a recorded lens, while 0
        // means none.
        const LensChoice choice =
            chooseLens(lenses, note.lensValue != 0, lensCodeText(note.lensValue), LensOptions{lensFix, override});
        // Runs even when no lens was detected, since the estimate, the exposure entries and the
        // shooting time do not depend on a lens.
        fixRepairMetadata(tree, note, choice);
        return choice.notDetected ? "13" : "";
    }
    // Covers the three text entries only; the lens range has a test of its own.
    bool hasLensEntries() {
        return tree.exif.has(tag::LensMake) || tree.exif.has(tag::LensModel) || tree.exif.has(tag::LensSerialNumber);
    }

    LensDatabase lenses{""};
    DngTree tree;
    CameraMakerNote note;
};

TEST_F(MetadataFixTest, ACodedLensIsTakenFromTheDatabase) {
    note.lensValue = 180;  // bits 10110100: lens code 101101
    EXPECT_EQ(fix(true, "000000"), "") << "the camera's code wins over the option";
    EXPECT_EQ(text(tag::LensMake), std::string("Leica\0", 6));
    EXPECT_EQ(text(tag::LensModel), std::string("Summicron-M 35mm f/2\0", 21));
    EXPECT_EQ(text(tag::LensSerialNumber), std::string("3456789\0", 8));
    // The focal length is stored in thousandths of a millimetre: 35.0 becomes 35000/1000.
    EXPECT_EQ(rational(tag::FocalLength), std::make_pair(35000u, 1000u));
    EXPECT_EQ(tree.exif.entries().at(tag::FocalLengthIn35mmFilm).bytes, (Bytes{47, 0}));
    // 285082 is 22938 away from f/4 (262144) but 81920 from f/5.6 (367002).
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(262144u, 65536u)) << "the nearest stop, f/4";
    EXPECT_EQ(rational(tag::MaxApertureValue), std::make_pair(970u, 1000u));
    EXPECT_EQ(tree.ifd0.entries().at(tag::MakerNoteSafety).bytes, (Bytes{1, 0}));
}

TEST_F(MetadataFixTest, TheStopWalkAndTheLensWithoutSerialNumber) {
    note.lensValue = 3;  // frame-selector bits only: a recorded lens, code 000000
    // Solves the estimate for mn0312: 12345 + 285082 - 65536 = 231891, so the repair gets 65536
    // back.
    note.mn0312.numerator = note.mn0311.numerator + 285082 - 65536;  // est 65536, f/1
    EXPECT_EQ(fix(true), "");
    EXPECT_EQ(tree.exif.entries().count(tag::LensSerialNumber), 0u);
    EXPECT_EQ(text(tag::LensModel), std::string("Elmarit-M 28mm f/2.8\0", 21));
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(183501u, 65536u)) << "below the first stop: the first";
    // The widest stop of this lens is f/2.8: 2 * log2(2.8) is 2.9708, cut to 2970 thousandths.
    EXPECT_EQ(rational(tag::MaxApertureValue), std::make_pair(2970u, 1000u));
    EXPECT_EQ(tree.exif.entries().at(tag::FocalLengthIn35mmFilm).bytes, (Bytes{37, 0}));

    // Gives an estimate of about f/76 through a negative numerator, -4702573. The search for a
    // stop must end at the last one.
    note.mn0312.numerator = note.mn0311.numerator + 285082 - 5000000;  // far above f/16
    fix(true);
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(1048576u, 65536u));
}

TEST_F(MetadataFixTest, AZoomWithoutFocalLengthKeepsTheFileFocalLength) {
    // A focal length of 0 stands for "none given". Written out it would destroy the file's own
    // value, so both focal length entries must stay while the rest of the lens data is still
    // written.
    lenses.lenses["101101"].focalLength = 0.0;
    // SetUp has no FocalLength, so one is added here to have something the repair could overwrite.
    tree.exif.setRational(tag::FocalLength, {50, 1});
    note.lensValue = 180;
    EXPECT_EQ(fix(true), "");
    EXPECT_EQ(rational(tag::FocalLength), std::make_pair(50u, 1u));
    EXPECT_EQ(tree.exif.entries().at(tag::FocalLengthIn35mmFilm).bytes, (Bytes{67, 0}));
    EXPECT_EQ(text(tag::LensModel), std::string("Summicron-M 35mm f/2\0", 21));
}

TEST_F(MetadataFixTest, TheOverrideStandsInForAnUncodedLensOnly) {
    note.lensValue = 0;
    EXPECT_EQ(fix(true, "101101"), "");
    EXPECT_EQ(text(tag::LensModel), std::string("Summicron-M 35mm f/2\0", 21));
}

TEST_F(MetadataFixTest, NoLensCodeAndNoOverrideIsError13) {
    note.lensValue = 0;
    EXPECT_EQ(fix(true), "13");
    EXPECT_FALSE(hasLensEntries());
    // The missing lens holds back only the lens data; the camera's 28/10 is still replaced by the
    // estimate.
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(285082u, 65536u)) << "the camera's estimate";
    EXPECT_EQ(rational(tag::MaxApertureValue), std::make_pair(3u, 1u));
}

TEST_F(MetadataFixTest, WithoutTheLensFixOnlyTheEstimateIsWritten) {
    note.lensValue = 180;
    EXPECT_EQ(fix(false), "");
    EXPECT_FALSE(hasLensEntries());
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(285082u, 65536u));
    EXPECT_EQ(rational(tag::MaxApertureValue), std::make_pair(3u, 1u));
    EXPECT_EQ(tree.exif.entries().at(tag::FocalLengthIn35mmFilm).bytes, (Bytes{67, 0}));
    // No FocalLength was there before, so this shows that none was added.
    EXPECT_EQ(tree.exif.entries().count(tag::FocalLength), 0u);
    EXPECT_EQ(tree.ifd0.entries().count(tag::MakerNoteSafety), 1u);
}

TEST_F(MetadataFixTest, AnUnknownLensLeavesTheFileAsItWas) {
    note.lensValue = 0x7C;  // code 011111 is not listed
    EXPECT_EQ(fix(true), "");
    EXPECT_FALSE(hasLensEntries());
    // A code that is not listed keeps even the estimate out, unlike a file with no lens code at
    // all.
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(28u, 10u));

    note.lensValue = 0;
    EXPECT_EQ(fix(true, "10110"), "") << "an override that is no code is looked up unchanged";
    EXPECT_FALSE(hasLensEntries());
}

TEST_F(MetadataFixTest, LensesWithoutStopsOrBelowF1) {
    note.lensValue = 0xFC;  // 111111: listed without stops
    fix(true);
    EXPECT_EQ(text(tag::LensModel), std::string("Without stops\0", 14));
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(285082u, 65536u)) << "the estimate stands";
    EXPECT_EQ(rational(tag::MaxApertureValue), std::make_pair(3u, 1u)) << "no smallest stop: unchanged";

    // The second run works on the entries the first one left, so the new model and stops also show
    // that existing lens data is replaced.
    note.lensValue = 0x54;  // 010101: f/0.95 has a negative APEX value
    fix(true);
    EXPECT_EQ(text(tag::LensModel), std::string("Noctilux-M 50mm f/0.95\0", 23));
    // This lens ends at f/1.4, below the estimate of f/4.35, so its last stop is taken.
    EXPECT_EQ(rational(tag::FNumber), std::make_pair(91750u, 65536u));
    EXPECT_EQ(rational(tag::MaxApertureValue), std::make_pair(0u, 1000u)) << "written as f/1";
}

// LensSpecification and LensInfo hold the same four fractions: shortest and
// longest focal length, the widest stop at each; 0/0 where the database
// gives nothing.
TEST_F(MetadataFixTest, TheLensRangeGoesIntoTheExifDirectoryAndIfd0) {
    lenses.lenses["110000"] = lenses.lenses["101101"];
    lenses.lenses["110000"].focalLength = 0.0;  // a zoom: the entry has no focal length
    // The first stop counts as the widest and is used for both ends of the range: 262144 / 65536
    // is 4, written as 4000/1000. The second stop does not appear.
    lenses.lenses["110000"].apertures = {262144, 367002};
    lenses.lenses["110001"] = lenses.lenses["101101"];
    // -131072 is -2.0, so the stop fields must become 0/0 while the focal length is still written.
    lenses.lenses["110001"].apertures = {-131072, 131072};  // a mistyped first stop
    const struct {
        uint32_t lensValue;
        // Stops are rounded to thousandths here: 91750 / 65536 is 1.39999 and gives 1400, and
        // 62259 / 65536 is 0.949997 and gives 950. MaxApertureValue is cut instead.
        std::vector<uint32_t> range;  // numerator, denominator, four times
        const char* what;
    } cases[] = {
        {180, {35000, 1000, 35000, 1000, 1400, 1000, 1400, 1000}, "a prime: 35 mm, f/1.4 at both ends"},
        {0xC0, {0, 0, 0, 0, 4000, 1000, 4000, 1000}, "a zoom: no focal lengths, its stops at both ends"},
        {0xFC, {28000, 1000, 28000, 1000, 0, 0, 0, 0}, "a lens without stops"},
        {0x54, {28000, 1000, 28000, 1000, 950, 1000, 950, 1000}, "f/0.95, which MaxApertureValue cannot hold"},
        {0xC4, {35000, 1000, 35000, 1000, 0, 0, 0, 0}, "a first stop below 0 is no f-number"},
    };
    for (const auto& c : cases) {
        // A fresh tree for each case, so that a range left by the case before cannot pass for this
        // one's.
        tree = DngTree{};
        note.lensValue = c.lensValue;
        fix(true);
        // Both entries go through the same checks, since they must hold identical values in two
        // directories.
        for (const tiff::TiffEntry* e : {tree.exif.find(tag::LensSpecification), tree.ifd0.find(tag::LensInfo)}) {
            ASSERT_NE(e, nullptr) << c.what;
            EXPECT_EQ(e->type, tiff::typeCode(tiff::FieldType::Rational)) << c.what;
            // The count is in fractions, not numbers: 4 fractions are 8 numbers or 32 bytes.
            EXPECT_EQ(e->count, 4u) << c.what;
            EXPECT_EQ(tiff::decodeLongs(e->bytes, 8), c.range) << c.what;
        }
    }
    // Without lens data neither is written, and one the file holds stays.
    tree = DngTree{};
    // Values that no lens here would give, so an overwritten entry would show.
    tree.ifd0.setRationals(tag::LensInfo, {{1, 1}, {2, 1}, {3, 1}, {4, 1}});
    note.lensValue = 0x7C;  // not in the database
    fix(true);
    EXPECT_FALSE(tree.exif.has(tag::LensSpecification));
    EXPECT_EQ(tree.ifd0.find(tag::LensInfo)->bytes.size(), 32u);
    EXPECT_EQ(tiff::decodeLongs(tree.ifd0.find(tag::LensInfo)->bytes, 2), (std::vector<uint32_t>{1, 1}));
    // The second run has the lens fix off, the other way to end up without lens data.
    fix(false);
    EXPECT_FALSE(tree.exif.has(tag::LensSpecification));
}

// The shooting time reaches the EXIF directory: the one it holds stays, else
// IFD0's DateTimeOriginal, else IFD0's DateTime; IFD0 keeps its own.
TEST_F(MetadataFixTest, TheExifDirectoryGetsTheShootingTime) {
    // The three times are a second apart, so the result shows which source it was taken from.
    const char* const exifTime = "2007:05:12 14:03:21";
    const char* const ifd0Original = "2007:05:12 14:03:22";
    const char* const ifd0Time = "2007:05:12 14:03:23";
    const struct {
        const char* exif;
        const char* original;
        const char* dateTime;
        // The rows go down the order of preference, removing the preferred source each time; the
        // last one has no time at all, and then none may be invented.
        const char* want;  // nullptr: none
    } cases[] = {
        {exifTime, ifd0Original, ifd0Time, exifTime},
        {nullptr, ifd0Original, ifd0Time, ifd0Original},
        {nullptr, nullptr, ifd0Time, ifd0Time},
        {nullptr, "", ifd0Time, ifd0Time},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        tree = DngTree{};
        if (c.exif) tree.exif.setAscii(tag::DateTimeOriginal, c.exif);
        if (c.original) tree.ifd0.setAscii(tag::DateTimeOriginal, c.original);
        if (c.dateTime) tree.ifd0.setAscii(tag::DateTime, c.dateTime);
        // A copy from before the repair. Comparing against it shows that the time is copied out of
        // IFD0, not moved, and that IFD0 gains none either.
        const tiff::TiffDirectory ifd0 = tree.ifd0;
        // The time is filled in with the lens fix off as well, so it does not hang on a lens being
        // found.
        fix(false);
        if (c.want == nullptr) {
            EXPECT_FALSE(tree.exif.has(tag::DateTimeOriginal));
        } else {
            EXPECT_EQ(tree.exif.find(tag::DateTimeOriginal)->type, tiff::typeCode(tiff::FieldType::Ascii));
            EXPECT_EQ(text(tag::DateTimeOriginal), std::string(c.want) + '\0');
        }
        EXPECT_EQ(tree.ifd0.text(tag::DateTimeOriginal), ifd0.text(tag::DateTimeOriginal));
        EXPECT_EQ(tree.ifd0.text(tag::DateTime), ifd0.text(tag::DateTime));
    }
}

TEST_F(MetadataFixTest, ExposureBiasInThirds) {
    // Expected values are whole thirds: 67/100 is 2.01 and gives 2, 5/1 gives 15, and a half is
    // 1.5 thirds, rounded away from zero to 2 or -2.
    const struct {
        int32_t n, d, thirds;
    } cases[] = {{67, 100, 2}, {-67, 100, -2}, {-1, 3, -1}, {0, 1, 0}, {1, 2, 2}, {-1, 2, -2}, {5, 1, 15}};
    for (const auto& c : cases) {
        tree.exif.setSRational(tag::ExposureBiasValue, {c.n, c.d});
        fix(false);
        const auto& e = tree.exif.entries().at(tag::ExposureBiasValue);
        EXPECT_EQ(e.type, tiff::typeCode(tiff::FieldType::SRational));
        EXPECT_EQ(tiff::decodeSRationals(e.bytes, 1).at(0), (SRational{c.thirds, 3})) << c.n << "/" << c.d;
    }
    // A zero denominator carries no bias: the entry stays as the camera wrote it.
    tree.exif.setSRational(tag::ExposureBiasValue, {5, 0});
    // Dividing by this denominator is impossible, so the repair has to leave the entry alone, type
    // and numbers alike.
    fix(false);
    EXPECT_EQ(tiff::decodeSRationals(tree.exif.find(tag::ExposureBiasValue)->bytes, 1).at(0), (SRational{5, 0}));
}

TEST_F(MetadataFixTest, TheThreeImpreciseExposureTimes) {
    // 166 and 333 microseconds are cut forms of 1/6000 s and 1/3000 s. 250 microseconds is already
    // exact and keeps its numbers instead of becoming 1/4000.
    const struct {
        uint32_t n, d, newN, newD;
    } cases[] = {{166, 1000000, 1, 6000},  {333, 1000000, 1, 3000}, {666, 100000, 1, 1500},
                 {250, 1000000, 250, 1000000}, {4000, 1000000, 4000, 1000000}};
    for (const auto& c : cases) {
        tree.exif.setRational(tag::ExposureTime, {c.n, c.d});
        fix(false);
        EXPECT_EQ(rational(tag::ExposureTime), std::make_pair(c.newN, c.newD)) << c.n << "/" << c.d;
        // The type must still fit the new numbers, which are written as an unsigned fraction.
        EXPECT_EQ(tree.exif.entries().at(tag::ExposureTime).type, tiff::typeCode(tiff::FieldType::Rational));
    }
}

TEST_F(MetadataFixTest, MissingExposureEntriesStayMissing) {
    tree.exif.erase(tag::ExposureBiasValue);
    tree.exif.erase(tag::ExposureTime);
    // Both corrections start from an existing entry; without one they have nothing to work on and
    // must not add a default.
    fix(false);
    EXPECT_EQ(tree.exif.entries().count(tag::ExposureBiasValue), 0u);
    EXPECT_EQ(tree.exif.entries().count(tag::ExposureTime), 0u);
}

}  // namespace
