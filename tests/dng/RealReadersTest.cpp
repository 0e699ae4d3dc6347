// Converted files checked by independent readers: libtiff's tiffdump and
// tiffinfo, exiftool with validation, and the raw decoders raw-identify,
// dcraw and dcraw_emu. The conversions are made once for the whole suite.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "testdata/M8Pair.h"
#include "TestLensDb.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// Two pairs: CODED has the camera's lens code 6 and ISO 640; UNCODED has
// no lens code, no 35 mm value, ISO 160 and a dark frame beside it.
void writeInputs(const fs::path& dir) {
    // The two pairs differ in each input the option sets react to, so one folder run covers both
    // the branch that uses the camera's data and the one that falls back.
    for (const bool coded : {true, false}) {
        fixtures::PairSpec setup;
        setup.exif.isoSpeedRatings = coded ? 640 : 160;
        // The value 67 must survive the lens fix, while 0 leaves the 35 mm value to be worked out
        // from the lens.
        setup.exif.focalLengthIn35mmFilm = coded ? 67 : 0;
        setup.exif.makerNote.serialNumber = 3104567;
        // The lens code sits above two low bits: 6 << 2 | 3 is 27. The byte 1 has a low bit only,
        // and the lens test expects that image to take its lens from -l.
        setup.exif.makerNote.lensByte = coded ? uint8_t(6 << 2 | 3) : uint8_t(1);
        // Equal light values: the estimate is f/4.35 (285082 / 65536).
        setup.exif.makerNote.mn0311 = {-70000, 65536};
        setup.exif.makerNote.mn0312 = {-70000, 65536};
        setup.exif.makerNote.mn0313 = {285082, 65536};
        // These three fractions come back as AsShotNeutral: 389/256, 1 and 481/256.
        setup.exif.makerNote.mn0322 = {389, 256};
        setup.exif.makerNote.mn0323 = {256, 256};
        setup.exif.makerNote.mn0324 = {481, 256};
        // Only UNCODED gets a dark frame, a flat one of value 30. With -b its BlackLevel is then
        // expected to be 0, while CODED, which has none, gets a level by its ISO value.
        if (!coded) setup.bia = fixtures::RawSpec{[](int, int) { return uint16_t(30); }, {}, 0, fixtures::kRawFileBytes};
        // ASSERT_TRUE needs a function that returns void and leaves only this one on failure; the
        // constructor that called it still runs on.
        ASSERT_TRUE(fixtures::writePair(dir, coded ? "CODED" : "UNCODED", setup));
    }
}

// The converted files, each option set run once when a test first needs it
// (CTest runs every test in a process of its own, so conversions made up
// front would be repeated for each).
class Conversions {
public:
    // Prepares what a run needs, without running the program: the lens database next to the link
    // to the executable, and the two input pairs. The link's target is made absolute because a
    // relative one would be resolved from the link's own directory.
    Conversions() {
        programDir_ = root_ / "prog";
        in_ = root_ / "in";
        fs::create_directories(programDir_);
        fs::create_directories(in_);
        testsupport::writeText(programDir_ / "lensdb.ini", testlensdb::kText);
        // The link runProgram runs through, to the executable this test
        // program was built with.
        fs::create_symlink(fs::absolute(AMBERTIDE_EXE), programDir_ / "ambertide");
        writeInputs(in_);
    }

    // The DNG of image in the output of the option set; the run that makes
    // it must end normally and report no error.
    [[nodiscard]] fs::path dng(const std::string& set, const std::string& image) {
        // Each option set has an output directory of its own, and its existence marks the set as
        // converted. After a failed run the directory remains, so a later call does not try again
        // but fails at the file check below.
        const fs::path out = root_ / set;
        if (!fs::exists(out)) {
            // "black" and "lens" convert the whole input folder and so yield both images. "plain"
            // and "preview" yield only CODED, and "alt" only UNCODED; asking for the other image
            // fails at the file check.
            const std::map<std::string, std::vector<std::string>> sets = {
                {"plain", {"-i", (in_ / "CODED").string()}},
                {"preview", {"-i", (in_ / "CODED").string(), "-p"}},
                {"black", {"-i", in_.string(), "-b"}},
                {"lens", {"-i", in_.string(), "-l", "010011"}},
                {"alt", {"-i", (in_ / "UNCODED").string(), "-c"}},
            };
            fs::create_directories(out);
            // at() throws for a name that is not in the table, so a mistyped set cannot run with
            // empty options.
            std::vector<std::string> args = sets.at(set);
            args.insert(args.end(), {"-o", out.string()});
            const auto run = testsupport::runProgram(programDir_, args);
            EXPECT_EQ(run.exitStatus, 0) << set << "\n" << run.out;
            // The exit status alone is not enough, since an undetected lens, for one, is reported
            // as text without failing the repair.
            EXPECT_EQ(run.out.find("Error"), std::string::npos) << set << "\n" << run.out;
        }
        const fs::path file = out / (image + ".DNG");
        // These checks are EXPECT and not ASSERT because the function returns a value; the path is
        // returned even when the file is missing.
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        return file;
    }

private:
    // root_ is declared first, so it exists before the paths that the constructor derives from it.
    TempDir root_;
    fs::path programDir_, in_;
};

// Stays null when the suite's set-up is skipped or a tool is missing; SetUp tests for that before
// a test body uses it.
Conversions* conversions = nullptr;

// exiftool -n -S output: tag name to value text (the first of each name).
std::map<std::string, std::string> exifTags(const RunResult& r) {
    std::map<std::string, std::string> tags;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The split is at the first ": ", so a value that contains a colon itself stays whole.
        // Lines without the separator are dropped.
        const auto colon = line.find(": ");
        // emplace does not replace an existing key. Of several "Warning" lines only the first
        // survives, so a test that needs them all has to read the raw output.
        if (colon != std::string::npos) tags.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return tags;
}

// Reading ends at the first word that is not a number. A missing tag arrives as empty text and
// gives an empty list, which the size check in expectNumbers then reports.
std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream s(text);
    double v;
    while (s >> v) out.push_back(v);
    return out;
}

void expectNumbers(const std::string& text, const std::vector<double>& want, const std::string& what) {
    const auto got = numbers(text);
    // The sizes must agree before the loop indexes got. The assertion leaves only this helper, so
    // the calling test goes on to its next check.
    ASSERT_EQ(got.size(), want.size()) << what << ": " << text;
    // A tolerance is needed because the tool prints decimals, while the expected values are
    // fractions such as 285082/65536.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " value " << i;
}

RunResult exiftool(const fs::path& file) {
    // -n gives plain numbers instead of formatted text, -S prints "Name: value" lines that
    // exifTags can split, and -a keeps repeated tags, without which only one of several warnings
    // would appear.
    return testsupport::runCommand({"exiftool", "-n", "-S", "-a", "-validate", "-warning", "-Make", "-Model",
                                    "-UniqueCameraModel", "-SerialNumber", "-ColorMatrix1", "-ColorMatrix2",
                                    "-AsShotNeutral", "-BlackLevel", "-WhiteLevel", "-FNumber", "-MaxApertureValue",
                                    "-FocalLength", "-FocalLengthIn35mmFormat", "-LensMake", "-LensModel",
                                    "-LensSerialNumber", "-ISO", "-DNGVersion", "-CFAPattern2", "-ImageWidth",
                                    "-ImageHeight", file.string()});
}

// The warnings of exiftool's validation that every converted file raises:
// TIFF/EP places these tags in IFD0, where the camera's own DNG files carry
// them too, while the EXIF standard expects them in the EXIF directory.
const std::set<std::string> kAcceptedWarnings = {
    "Warning: [minor] Non-standard IFD0 tag 0x882b SelfTimerMode",
    "Warning: Wrong IFD for 0x9003 DateTimeOriginal (should be ExifIFD not IFD0)",
    "Warning: [minor] Non-standard IFD0 tag 0x920e FocalPlaneXResolution",
    "Warning: [minor] Non-standard IFD0 tag 0x920f FocalPlaneYResolution",
    "Warning: [minor] Non-standard IFD0 tag 0x9210 FocalPlaneResolutionUnit",
};

}  // namespace

// The suite shares one Conversions object. SetUpTestSuite creates it with its inputs, the tests
// ask it for a file by option set and image, which runs the converter on first use, and then hand
// that file to an outside tool.
class RealReaders : public testing::Test {
protected:
    static void SetUpTestSuite() {
        AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
        // A missing tool is a failure, not a skip. GTEST_FAIL returns at once, so the conversions
        // are not created and SetUp fails too.
        for (const char* tool : {"tiffdump", "tiffinfo", "exiftool", "raw-identify", "dcraw", "dcraw_emu"})
            if (!testsupport::haveTool(tool)) GTEST_FAIL() << tool << " is not installed (scripts/install-deps.sh)";
        conversions = new Conversions();
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the set-up ended early.
        delete conversions;
        conversions = nullptr;
    }
    void SetUp() override {
        // A skip in the suite's set-up does not reach the tests.
        AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
        ASSERT_NE(conversions, nullptr);
    }
};

TEST_F(RealReaders, LibtiffSeesTheDirectoriesAndStrips) {
    const auto plain = testsupport::runCommand({"tiffinfo", conversions->dng("plain", "CODED").string()});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_NE(plain.out.find("Image Width: 3968 Image Length: 2646"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Bits/Sample: 16"), std::string::npos);
    // As many rows per strip as the image has lines: the raw data is one single strip.
    EXPECT_NE(plain.out.find("Rows/Strip: 2646"), std::string::npos);
    EXPECT_NE(plain.out.find("Make: Leica Camera AG"), std::string::npos);

    const auto preview = testsupport::runCommand({"tiffinfo", conversions->dng("preview", "CODED").string()});
    EXPECT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_NE(preview.out.find("Image Width: 320 Image Length: 240"), std::string::npos) << preview.out;
    const auto sub = preview.out.find("SubIFD 0 of chain 0");
    ASSERT_NE(sub, std::string::npos) << preview.out;
    // The search starts at the SubIFD heading, so the match cannot come from IFD0, which holds the
    // 320 x 240 preview.
    EXPECT_NE(preview.out.find("Image Width: 3968 Image Length: 2646", sub), std::string::npos);
    EXPECT_NE(preview.out.find("CFAPattern: 0,1,1,2", sub), std::string::npos);

    // tiffdump: the directory chain from offset 8, then the raw SubIFD at
    // the offset IFD0 gives for it.
    const std::string file = conversions->dng("preview", "CODED").string();
    const auto dump = testsupport::runCommand({"tiffdump", file});
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    EXPECT_NE(dump.out.find("Magic: 0x4949 <little-endian> Version: 0x2a"), std::string::npos) << dump.out;
    // "next 0" ends the chain after IFD0: the raw image hangs below it as a SubIFD and is not a
    // second directory in the chain.
    EXPECT_NE(dump.out.find("Directory 0: offset 8 (0x8) next 0 (0)"), std::string::npos);
    // 320 * 240 * 3 = 230400 bytes, an uncompressed RGB preview.
    EXPECT_NE(dump.out.find("StripByteCounts (279) LONG (4) 1<230400>"), std::string::npos);
    const auto at = dump.out.find("SubIFD (330) LONG (4) 1<");
    // Without this stop a failed search would put npos into the arithmetic below.
    ASSERT_NE(at, std::string::npos) << dump.out;
    // 24 is the length of the search text up to and including "<"; the offset is the digits from
    // there to the next ">".
    const std::string offset = dump.out.substr(at + 24, dump.out.find('>', at) - at - 24);
    const auto raw = testsupport::runCommand({"tiffdump", "-o", offset, file});
    EXPECT_EQ(raw.exitStatus, 0) << raw.err;
    // 32803 is the photometric value for a colour filter array, so this directory is the raw
    // image.
    EXPECT_NE(raw.out.find("Photometric (262) SHORT (3) 1<32803>"), std::string::npos) << raw.out;
    // 3968 * 2646 * 2 = 20998656 bytes: 16-bit samples without compression.
    EXPECT_NE(raw.out.find("StripByteCounts (279) LONG (4) 1<20998656>"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("50717 (0xc61d) LONG (4) 1<16384>"), std::string::npos) << raw.out;
}

TEST_F(RealReaders, ExiftoolReadsTheValuesWeMeant) {
    struct Case {
        std::string set, image;
        std::string model;
        std::string blackLevel;  // empty: no BlackLevel entry
        // With -p the level is 16384, the number tiffdump shows for tag 50717 above; the other
        // sets have 16383.
        double whiteLevel;
        double fNumber;
    } cases[] = {
        {"plain", "CODED", "M8 Digital Camera", "", 16383, 285082.0 / 65536},
        {"preview", "CODED", "M8 Digital Camera", "", 16384, 285082.0 / 65536},
        {"black", "CODED", "M8 Digital Camera", "368", 16383, 285082.0 / 65536},   // 92 at ISO 640
        {"black", "UNCODED", "M8 Digital Camera", "0", 16383, 285082.0 / 65536},   // the dark frame was used
        {"alt", "UNCODED", "M8RAW Digital Camera", "", 16383, 285082.0 / 65536},
    };
    for (const auto& c : cases) {
        const std::string what = c.set + "/" + c.image;
        const auto r = exiftool(conversions->dng(c.set, c.image));
        ASSERT_EQ(r.exitStatus, 0) << what << r.err;
        // Not const, because operator[] inserts: a tag that was not printed reads as empty text
        // and fails its comparison.
        auto tags = exifTags(r);
        EXPECT_EQ(tags["Make"], "Leica Camera AG") << what;
        EXPECT_EQ(tags["Model"], c.model) << what;
        EXPECT_EQ(tags["UniqueCameraModel"], "M8 Digital Camera") << what;
        EXPECT_EQ(tags["SerialNumber"], "3104567") << what;
        EXPECT_EQ(tags["DNGVersion"], "1 4 0 0") << what;
        EXPECT_EQ(tags["CFAPattern2"], "0 1 1 2") << what;
        // Looks with count() first, so that a missing entry is compared as empty text and stays
        // distinct from a written level of 0. The 368 of CODED is 4 * 92.
        EXPECT_EQ(tags.count("BlackLevel") ? tags["BlackLevel"] : "", c.blackLevel) << what;
        expectNumbers(tags["WhiteLevel"], {c.whiteLevel}, what + " WhiteLevel");
        expectNumbers(tags["FNumber"], {c.fNumber}, what + " FNumber");
        // The neutral values are the maker note's fractions from writeInputs, with green fixed at
        // 1.
        expectNumbers(tags["AsShotNeutral"], {389.0 / 256, 1.0, 481.0 / 256}, what + " AsShotNeutral");
        // With -c the Model changes to M8RAW and another first matrix is written, while
        // UniqueCameraModel stays the same.
        if (c.set == "alt")
            expectNumbers(tags["ColorMatrix1"],
                          {107.0 / 125, -335.0 / 1647, -2.0 / 303, -53.0 / 125, 34.0 / 25, 73.0 / 250, -37.0 / 500,
                           144.0 / 583, 449.0 / 500},
                          what + " ColorMatrix1");
        else
            expectNumbers(tags["ColorMatrix1"],
                          {625.0 / 597, -110.0 / 207, 16.0 / 125, -138.0 / 319, 761.0 / 625, 112.0 / 463,
                           -150.0 / 1693, 229.0 / 926, 179.0 / 250},
                          what + " ColorMatrix1");
        // Only the number of values is checked for the second matrix, not the values themselves.
        EXPECT_EQ(numbers(tags["ColorMatrix2"]).size(), 9u) << what;
        EXPECT_EQ(tags.count("LensModel"), 0u) << what << ": no lens data without -l";

        // No validation error, and no warning but the accepted ones.
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Warning:", 0) == 0) {
                EXPECT_EQ(kAcceptedWarnings.count(line), 1u) << what << ": " << line;
            }
        }
        // Five warnings, four of them minor, is exactly the accepted set. Together with the loop
        // above this also fails when an accepted warning disappears.
        EXPECT_EQ(tags["Validate"], "0 5 4") << what << ": errors, warnings, minor warnings";
        EXPECT_EQ(r.err, "") << what;
    }
}

TEST_F(RealReaders, ExiftoolReadsTheLensData) {
    // CODED keeps the lens of its own code 6; UNCODED takes 010011 from -l.
    auto coded = exifTags(exiftool(conversions->dng("lens", "CODED")));
    EXPECT_EQ(coded["LensMake"], "Leica Camera AG");
    EXPECT_EQ(coded["LensModel"], "Summicron-M 1:2/50");
    EXPECT_EQ(coded["LensSerialNumber"], "3456789");
    expectNumbers(coded["FNumber"], {4.0}, "f/4.35 snaps to f/4");
    expectNumbers(coded["FocalLength"], {50.0}, "FocalLength");
    expectNumbers(coded["FocalLengthIn35mmFormat"], {67.0}, "the JPG's 35 mm value stays");
    // exiftool shows the APEX value 1.999 as the f-number 2^(1.999/2).
    expectNumbers(coded["MaxApertureValue"], {std::pow(2.0, 1.999 / 2)}, "MaxApertureValue");

    auto uncoded = exifTags(exiftool(conversions->dng("lens", "UNCODED")));
    EXPECT_EQ(uncoded["LensModel"], "Summilux-M 1:1.4/35");
    EXPECT_EQ(uncoded.count("LensSerialNumber"), 0u);
    expectNumbers(uncoded["FNumber"], {4.0}, "FNumber");
    expectNumbers(uncoded["FocalLength"], {35.0}, "FocalLength");
    // UNCODED brought no 35 mm value, so it is derived: 35 * 1.33 = 46.55, rounded to 47.
    expectNumbers(uncoded["FocalLengthIn35mmFormat"], {47.0}, "35 mm value from the lens");
    // The stored 0.970 reads back as about 1.3996. Expecting 1.4 would miss the tolerance of
    // expectNumbers.
    expectNumbers(uncoded["MaxApertureValue"], {std::pow(2.0, 0.970 / 2)}, "MaxApertureValue");
}

TEST_F(RealReaders, RawDecodersIdentifyTheCfaImage) {
    for (const auto& set : {"plain", "preview", "black"}) {
        const fs::path file = conversions->dng(set, "CODED");
        const auto id = testsupport::runCommand({"raw-identify", "-v", file.string()});
        EXPECT_EQ(id.exitStatus, 0) << set << id.err;
        EXPECT_NE(id.out.find("Camera: Leica"), std::string::npos) << set << "\n" << id.out;
        EXPECT_NE(id.out.find("Full size:   3968 x 2646"), std::string::npos) << set << "\n" << id.out;
        EXPECT_NE(id.out.find("Raw colors: 3"), std::string::npos) << set << "\n" << id.out;
        // Each decoder writes the same 2 x 2 pattern its own way: RGGB repeated here, RG/GB in
        // dcraw, and 0,1,1,2 in the TIFF tags, where 0 is red, 1 green and 2 blue.
        EXPECT_NE(id.out.find("Filter pattern: RGGBRGGBRGGBRGGB"), std::string::npos) << set << "\n" << id.out;

        const auto dc = testsupport::runCommand({"dcraw", "-i", "-v", file.string()});
        EXPECT_EQ(dc.exitStatus, 0) << set << dc.err;
        EXPECT_NE(dc.out.find("Full size:   3968 x 2646"), std::string::npos) << set << "\n" << dc.out;
        EXPECT_NE(dc.out.find("Filter pattern: RG/GB"), std::string::npos) << set << "\n" << dc.out;
    }
}

TEST_F(RealReaders, RawDecodersDecodeTheImage) {
    for (const auto& set : {"plain", "preview"}) {
        const fs::path file = conversions->dng(set, "CODED");
        // -h decodes at half size, so 3968 x 2646 becomes 1984 x 1323, and -T writes a TIFF file
        // beside the input.
        const auto emu = testsupport::runCommand({"dcraw_emu", "-h", "-T", file.string()});
        EXPECT_EQ(emu.exitStatus, 0) << set << emu.out << emu.err;
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_EQ(emu.err.find("rror"), std::string::npos) << set << emu.err;
        // dcraw_emu appends its suffix to the full name, giving CODED.DNG.tiff, while dcraw below
        // replaces the extension and gives UNCODED.tiff.
        const fs::path tiff = file.string() + ".tiff";
        ASSERT_TRUE(fs::exists(tiff)) << set;
        const auto info = testsupport::runCommand({"tiffinfo", tiff.string()});
        EXPECT_NE(info.out.find("Image Width: 1984 Image Length: 1323"), std::string::npos) << set << info.out;
        // Leaves the shared output directory with the converter's own files.
        fs::remove(tiff);
    }
    // This is the file made with the dark frame, so the last decode covers data that went through
    // that step.
    const fs::path file = conversions->dng("black", "UNCODED");
    const auto dc = testsupport::runCommand({"dcraw", "-h", "-T", file.string()});
    EXPECT_EQ(dc.exitStatus, 0) << dc.err;
    EXPECT_EQ(dc.err, "");
    EXPECT_TRUE(fs::exists(file.parent_path() / "UNCODED.tiff"));
}
