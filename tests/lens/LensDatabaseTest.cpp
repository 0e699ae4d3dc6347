/*
 * Feeds small lensdb.ini texts to LensDatabase and checks the lenses map that load leaves behind.
 * Most tests go through a fixture that writes the text into its own temporary folder, loads it
 * once and keeps the outcome beside the database, so a test checks that outcome before it looks up
 * a section by name. Between them they pin down how sections become map entries, which keys count,
 * how numbers are read and how load reports a file that is absent or too large.
 */
#include "lens/LensDatabase.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using testsupport::TempDir;

namespace {

// A lens database loaded from the given file text.
struct Loaded {
    // Must be declared before db: members are initialised in this order, and db takes its folder
    // from dir.
    TempDir dir;
    LensDatabase db;
    bool loaded = false;
    // The file has to be written before load runs, not before db is constructed. loaded is false
    // for any outcome other than DatabaseLoad::Loaded.
    explicit Loaded(const std::string& text) : db(dir.dir()) {
        testsupport::writeText(dir / "lensdb.ini", text);
        loaded = db.load() == DatabaseLoad::Loaded;
    }
};

TEST(Lensdb, FileNameIsTheProgramFolderPlusLensdbIni) {
    // The folder is joined as it stands, so it must bring its own trailing separator.
    LensDatabase db("some/folder/");
    EXPECT_EQ(db.file(), "some/folder/lensdb.ini");
    EXPECT_TRUE(db.lenses.empty());
}

TEST(Lensdb, LoadsEveryFieldAndSortsTheApertures) {
    Loaded l(
        "; coded lenses\n"
        "[010011]\n"
        "Maker=Leica\n"
        "Model=Summicron-M 50mm f/2\n"
        "SerialNo=3456789\n"
        "FocalLength=50mm\n"
        "Aperture=16\n"
        "Aperture=2\n"
        "Aperture=2.8\n"
        "Aperture=1.4\n"
        "Aperture=22\n"
        "Aperture=5.6\n"
        "Aperture=4\n"
        "Other=ignored\n");
    ASSERT_TRUE(l.loaded);
    ASSERT_EQ(l.db.lenses.size(), 1u);
    const Lens& lens = l.db.lenses.at("010011");
    EXPECT_EQ(lens.maker, "Leica");
    EXPECT_EQ(lens.model, "Summicron-M 50mm f/2");
    EXPECT_EQ(lens.serialNo, "3456789");
    // The number ends where the unit begins: "50mm" is read as 50.
    EXPECT_DOUBLE_EQ(lens.focalLength, 50.0);
    // Each Aperture line adds one entry, and the list is ascending whatever the order in the file:
    // 1.4 is 91750, 22 is 1441792.
    EXPECT_EQ(lens.apertures, (std::vector<int32_t>{91750, 131072, 183501, 262144, 367002, 1048576, 1441792}));
}

TEST(Lensdb, PartialAndEmptySections) {
    Loaded l(
        "[000110]\n"
        "Model=X\n"
        "[110]\n"
        "maker=lower case is not Maker\n"
        "[000111]\n"
        "[001000]\n"
        "FocalLength=abc\n"
        "Aperture=f2\n"
        "Aperture= 2.8 \n");
    ASSERT_TRUE(l.loaded);
    // The section without keys is absent; the others are entered as written.
    EXPECT_EQ(l.db.lenses.count("000111"), 0u);
    // Section 110 counts although its only key is ignored; a section is left out when it has no
    // key lines at all.
    ASSERT_EQ(l.db.lenses.size(), 3u);

    const auto& x = l.db.lenses.at("000110");
    EXPECT_EQ(x.model, "X");
    EXPECT_EQ(x.maker, "");
    EXPECT_EQ(x.serialNo, "");
    EXPECT_TRUE(x.apertures.empty());
    EXPECT_EQ(x.focalLength, 0.0);

    // "110" is its own key, not "000110"; its lower-case key is ignored.
    const auto& shortName = l.db.lenses.at("110");
    EXPECT_EQ(shortName.maker, "");

    const auto& y = l.db.lenses.at("001000");
    EXPECT_EQ(y.focalLength, 0.0);
    // Text without a leading number still adds an entry, so "f2" becomes 0 and sorts first. The
    // spaces around 2.8 do not matter.
    EXPECT_EQ(y.apertures, (std::vector<int32_t>{0, 183501}));
}

// Keys are matched case for case: a line spelled otherwise neither stands in
// for the exact key nor hides it, whichever comes first.
TEST(Lensdb, KeysInAnotherCaseBesideTheExactOnesAreIgnored) {
    Loaded l(
        "[010011]\n"
        "maker=lower\n"
        "Maker=Leica\n"
        "MODEL=upper\n"
        "Model=Elmarit-M 28mm f/2.8\n"
        "serialno=1\n"
        "focallength=90\n"
        "FocalLength=28\n"
        "aperture=1.4\n"
        "Aperture=4\n"
        "APERTURE=1\n"
        "Aperture=2.8\n");
    ASSERT_TRUE(l.loaded);
    const Lens& lens = l.db.lenses.at("010011");
    EXPECT_EQ(lens.maker, "Leica");
    EXPECT_EQ(lens.model, "Elmarit-M 28mm f/2.8");
    // Only the lower-case spelling was given, and it does not serve as a fallback.
    EXPECT_EQ(lens.serialNo, "");
    EXPECT_DOUBLE_EQ(lens.focalLength, 28.0);
    EXPECT_EQ(lens.apertures, (std::vector<int32_t>{183501, 262144}));
}

TEST(Lensdb, NumbersAreTheirLongestLeadingDecimal) {
    const struct {
        const char* text;
        // For 2.8, 183500.8 + 0.5 truncates to 183501; for -2, -131072 + 0.5 truncates to -131071.
        // Values outside the int32_t range are held at its ends.
        int32_t fixedPoint;
    } cases[] = {
        // v * 65536 + 0.5, truncated toward zero.
        {"2.8", 183501},   {"2.8 (wide open)", 183501}, {"+4", 262144},    {"1e1", 655360}, {"1e", 65536},
        {".5", 32768},     {"5.", 327680},              {"abc", 0},        {"", 0},         {"0x10", 0},
        {"inf", 0},        {"nan", 0},                  {"-2", -131071},   {"1e40", INT32_MAX},
        {"-1e40", INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text goes to both keys, so one table checks the reading of apertures and of
        // focal lengths.
        Loaded l(std::string("[000001]\nAperture=") + c.text + "\nFocalLength=" + c.text + "\n");
        ASSERT_TRUE(l.loaded);
        const auto& lens = l.db.lenses.at("000001");
        EXPECT_EQ(lens.apertures, std::vector<int32_t>{c.fixedPoint});
        // The focal length is a double and is not held to the int32_t range, so the two limit
        // values say nothing about it.
        if (c.fixedPoint != INT32_MAX && c.fixedPoint != INT32_MIN) {
            // The tolerance has to be a full 1.0: for -2 the product is -131072 while the table
            // holds -131071.
            EXPECT_NEAR(lens.focalLength * 65536.0, c.fixedPoint, 1.0);
        }
    }
}

TEST(Lensdb, MissingOrEmptyFileGivesAnEmptyMap) {
    TempDir dir;
    LensDatabase missing(dir.dir());
    // A missing file is reported as Unreadable, whereas an empty one below counts as loaded with
    // no lenses.
    EXPECT_EQ(missing.load(), DatabaseLoad::Unreadable);
    EXPECT_TRUE(missing.lenses.empty());

    Loaded empty("");
    EXPECT_TRUE(empty.loaded);
    EXPECT_TRUE(empty.db.lenses.empty());
}

TEST(Lensdb, AFileLargerThanTheLimitIsNotRead) {
    const std::string lens = "[000001]\nModel=x\n";
    const uint64_t limit = LensDatabase::kMaxFileBytes;
    for (const uint64_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        // Newlines bring the file to exactly size bytes without adding a section or key, so only
        // the size differs between the two rounds.
        Loaded l(lens + std::string(size - lens.size(), '\n'));
        // The limit itself is still allowed. load runs a second time here because the constructor
        // keeps only a bool, which cannot tell TooLarge from Unreadable.
        EXPECT_EQ(l.db.load(), size > limit ? DatabaseLoad::TooLarge : DatabaseLoad::Loaded);
        EXPECT_EQ(l.db.lenses.size(), size > limit ? 0u : 1u);
    }
}

}  // namespace
