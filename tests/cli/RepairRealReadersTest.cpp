// Independent readers see a repaired camera DNG as they saw the camera's
// file, with the entries the repair changed.
#include "support/TestSupport.h"
#include "RepairSupport.h"
#include "tiff/Tags.h"

#include <memory>
#include <regex>
#include <sstream>

namespace {

using namespace repairtest;

// The first line of a tool's output that starts with prefix, or "".
std::string lineStarting(const std::string& text, const std::string& prefix) {
    // Matching covers only prefix.size() characters and the first hit wins, so the prefixes below
    // spell out the group and its padding: "[IFD0]          Make" cannot match a line of another
    // group. No match gives "", which callers must tell apart from a real line.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return "";
}

// Repaired once for all readers: lens fix with a lens database.
class RepairRealReadersTest : public ::testing::Test {
protected:
    // An ASSERT that fails here leaves the function with result still -1, which each test then
    // rejects with its own check for 0.
    static void SetUpTestSuite() {
        dir = std::make_unique<testsupport::TempDir>();
        fs::create_directory(dir->path() / "out");
        ASSERT_TRUE(testsupport::writeBytes(dir->path() / "L1000001.DNG", defaultCameraDng()));
        LensDatabase lenses("");
        Lens lens;
        // Apertures are held in 65536ths: 131072 / 65536 = 2, and the others come to 2.8, 4 and
        // 5.6.
        lens.apertures = {131072, 183501, 262144, 367002};
        lens.maker = "Leica Camera AG";
        lens.model = "Summicron-M 50mm f/2";
        lens.focalLength = 50.0;
        // The key is the lens code, the same six digits that name a section of lensdb.ini.
        lenses.lenses["001011"] = lens;
        Options o;
        o.lensFix = true;
        // Joining with "" ends the folder in a separator, because the repair puts the file name
        // straight after it.
        result = repair(dir->dir(), "L1000001", (dir->path() / "out" / "").string(), o, "", &lenses).result;
    }
    static void TearDownTestSuite() { dir.reset(); }
    static fs::path input() { return dir->path() / "L1000001.DNG"; }
    static fs::path output() { return dir->path() / "out" / "L1000001.DNG"; }

    static std::unique_ptr<testsupport::TempDir> dir;
    static int result;
};

std::unique_ptr<testsupport::TempDir> RepairRealReadersTest::dir;
int RepairRealReadersTest::result = -1;

TEST_F(RepairRealReadersTest, TiffdumpSeesTheRewrittenStripsAndEntries) {
    // The skips come before the check of result, so a machine without the tool reports a skip and
    // not a failure.
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (!testsupport::haveTool("tiffdump")) GTEST_SKIP() << "tiffdump not installed";
    ASSERT_EQ(result, 0);
    const auto ifd0 = testsupport::runCommand({"tiffdump", output().string()});
    ASSERT_EQ(ifd0.exitStatus, 0) << ifd0.err;
    EXPECT_EQ(ifd0.err, "");
    // One strip now holds the whole preview: 240 rows of 320 pixels at 3 bytes are the 230400
    // bytes expected next.
    EXPECT_NE(ifd0.out.find("RowsPerStrip (278) LONG (4) 1<240>"), std::string::npos) << ifd0.out;
    EXPECT_NE(ifd0.out.find("StripByteCounts (279) LONG (4) 1<230400>"), std::string::npos);
    // tiffdump prints this tag by number; 50741 is 0xC635.
    EXPECT_NE(ifd0.out.find("50741 (0xc635) SHORT (3) 1<1>"), std::string::npos) << "MakerNoteSafety";
    // The count of 18 is the 17 characters of the name and its closing NUL, which tiffdump shows
    // as a backslash and a zero.
    EXPECT_NE(ifd0.out.find("Model (272) ASCII (2) 18<M8 Digital Camera\\0>"), std::string::npos);

    // Without -o tiffdump follows only the main chain of directories. The raw image's directory
    // hangs off SubIFD, so its offset is taken from the first dump and passed to a second call.
    std::smatch sub;
    ASSERT_TRUE(std::regex_search(ifd0.out, sub, std::regex("SubIFD \\(330\\) LONG \\(4\\) 1<(\\d+)>")));
    const auto raw = testsupport::runCommand({"tiffdump", "-o", sub[1].str(), output().string()});
    ASSERT_EQ(raw.exitStatus, 0) << raw.err;
    EXPECT_NE(raw.out.find("ImageWidth (256) LONG (4) 1<3920>"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("RowsPerStrip (278) LONG (4) 1<2638>"), std::string::npos);
    // One byte per pixel: 3920 x 2638 = 10340960.
    EXPECT_NE(raw.out.find("StripByteCounts (279) LONG (4) 1<10340960>"), std::string::npos);
    // The linearization table maps code c to c * c / 4 rounded down, so codes 0 to 8 give 0 0 1 2
    // 4 6 9 12 16.
    EXPECT_NE(raw.out.find("50712 (0xc618) SHORT (3) 256<0 0 1 2 4 6 9 12 16"), std::string::npos);
}

TEST_F(RepairRealReadersTest, ExiftoolValidatesBothFilesAndReadsTheChangedValues) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (!testsupport::haveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    ASSERT_EQ(result, 0);
    // These tags must read alike before and after. The ones the repair sets are added in run, as
    // they are not compared between the files.
    const std::vector<std::string> tags = {"-Make",     "-Model",      "-UniqueCameraModel", "-SerialNumber",
                                           "-ISO",      "-ExposureTime", "-LensType",        "-ColorMatrix1",
                                           "-DateTimeOriginal"};
    // Both files get the same arguments, so their lines can be compared as text. -G1 puts the
    // group in front, which the prefixes rely on, and -a keeps duplicates.
    auto run = [&](const fs::path& file) {
        std::vector<std::string> argv = {"exiftool", "-validate", "-warning", "-a", "-G1", "-s"};
        argv.insert(argv.end(), tags.begin(), tags.end());
        argv.insert(argv.end(), {"-FNumber", "-LensModel", "-FocalLength", "-MaxApertureValue", "-MakerNoteSafety",
                                 "-ExposureCompensation", file.string()});
        return testsupport::runCommand(argv);
    };
    const auto before = run(input());
    const auto after = run(output());
    ASSERT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_EQ(lineStarting(before.out, "[ExifTool]      Validate"), "[ExifTool]      Validate                        : OK");
    EXPECT_EQ(lineStarting(after.out, "[ExifTool]      Validate"), "[ExifTool]      Validate                        : OK")
        << after.out;
    // What the repair does not touch reads the same, MakerNote included.
    for (const char* line : {"[IFD0]          Make", "[IFD0]          Model", "[IFD0]          UniqueCameraModel",
                                    "[Leica]         SerialNumber", "[ExifIFD]       ISO",
                                    "[ExifIFD]       ExposureTime", "[Leica]         LensType",
                                    "[IFD0]          ColorMatrix1", "[ExifIFD]       DateTimeOriginal"}) {
        // This check has to stand beside the next one: a tag absent from both outputs would give
        // "" twice and pass as equal.
        EXPECT_NE(lineStarting(after.out, line), "") << line << "\n" << after.out;
        EXPECT_EQ(lineStarting(after.out, line), lineStarting(before.out, line));
    }
    // A fixed value as well, so that a MakerNote misread in the same way in both files does not
    // pass.
    EXPECT_EQ(lineStarting(after.out, "[Leica]         SerialNumber"),
              "[Leica]         SerialNumber                    : " + std::to_string(fixtures::kDngSerialNumber));
    EXPECT_EQ(lineStarting(after.out, "[ExifIFD]       LensModel"),
              "[ExifIFD]       LensModel                       : Summicron-M 50mm f/2");
    EXPECT_EQ(lineStarting(after.out, "[ExifIFD]       FNumber"), "[ExifIFD]       FNumber                         : 4.0");
    EXPECT_EQ(lineStarting(after.out, "[ExifIFD]       FocalLength"),
              "[ExifIFD]       FocalLength                     : 50.0 mm");
    EXPECT_EQ(lineStarting(after.out, "[IFD0]          MakerNoteSafety"),
              "[IFD0]          MakerNoteSafety                 : Safe");
    // The entry is new in the repaired file, so the camera's file must have no such line.
    EXPECT_EQ(lineStarting(before.out, "[IFD0]          MakerNoteSafety"), "");
}

TEST_F(RepairRealReadersTest, RawIdentifyReadsTheRawImage) {
    AMBERTIDE_SKIP_ON_WINDOWS(testsupport::kLinuxToolsOnly);
    if (!testsupport::haveTool("raw-identify")) GTEST_SKIP() << "raw-identify not installed";
    ASSERT_EQ(result, 0);
    // One set of expectations serves both files. If rewriting the strips upset the reader, only
    // the second pass would fail.
    for (const fs::path& file : {input(), output()}) {
        const auto r = testsupport::runCommand({"raw-identify", "-v", file.string()});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find("Camera: Leica M8"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Full size:   3920 x 2638"), std::string::npos);
        EXPECT_NE(r.out.find("Thumb size:   320 x 240"), std::string::npos);
        EXPECT_NE(r.out.find("ISO speed: 160"), std::string::npos);
        EXPECT_NE(r.out.find("Aperture: f/4.0"), std::string::npos);
        EXPECT_NE(r.out.find("Filter pattern: RGGB"), std::string::npos);
    }
}

}  // namespace
