// The metadata photo software reads, written by the built program and read
// back by readers that are not ours: exiftool and exiv2 see the shooting
// time in the EXIF directory and the lens's range as EXIF LensSpecification
// and DNG LensInfo; neither exiftool's validation nor the DNG SDK's
// validator finds anything new in the files. Every run is made once for the
// whole suite.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/GreyImage.h"
#include "support/TestSupport.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// A prime for the pair's code, a zoom listed without focal length (as the
// default database lists the Tri-Elmars) and the camera DNG's lens.
const char* const kLensDatabase =
    "[000110]\nMaker=Leica\nModel=Summilux-M 35mm f/1.4\nFocalLength=35\n"
    "Aperture=1.4\nAperture=2\nAperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n"
    "[010000]\nMaker=Leica\nModel=Tri-Elmar-M 16-18-21mm f/4 ASPH.\n"
    "Aperture=4\nAperture=4.8\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n"
    "[001011]\nMaker=Leica\nModel=Elmarit-M 28mm f/2.8 (IV)\nFocalLength=28\n"
    "Aperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n";

constexpr const char* kShotTime = "2007:06:14 15:42:07";  // the fixture pair's
constexpr const char* kCameraDngTime = "2007:05:12 14:03:21";

// The written files: PRIME and ZOOM converted with -l, PRIME without it, and
// the camera DNG repaired with -l.
class Files {
public:
    Files() {
        fs::create_directories(root_ / "prog");
        for (const char* folder : {"in", "plain", "lens", "repair"}) fs::create_directories(root_ / folder);
        testsupport::writeText(root_ / "prog" / "lensdb.ini", kLensDatabase);
        for (const auto& [name, code] : std::map<std::string, int>{{"PRIME", 6}, {"ZOOM", 16}}) {
            fixtures::PairSpec pair;
            pair.exif.makerNote.lensByte = uint8_t(code << 2 | 3);
            EXPECT_TRUE(fixtures::writePair(root_ / "in", name, pair));
        }
        EXPECT_TRUE(fixtures::writeCameraDng(root_ / "in" / "CAMERA.DNG"));
        const std::string in = (root_ / "in").string() + "/";
        run({"-i", in + "PRIME", "-o", folder("plain")});
        run({"-i", in, "-o", folder("lens"), "-l"});
        run({"-i", in + "CAMERA.DNG", "-o", folder("repair"), "-l"});
    }
    [[nodiscard]] fs::path plain() const { return root_ / "plain" / "PRIME.DNG"; }
    [[nodiscard]] fs::path prime() const { return root_ / "lens" / "PRIME.DNG"; }
    [[nodiscard]] fs::path zoom() const { return root_ / "lens" / "ZOOM.DNG"; }
    [[nodiscard]] fs::path repaired() const { return root_ / "repair" / "CAMERA.DNG"; }
    [[nodiscard]] fs::path camera() const { return root_ / "in" / "CAMERA.DNG"; }

private:
    [[nodiscard]] std::string folder(const char* name) const { return (root_ / name).string(); }
    void run(const std::vector<std::string>& args) {
        const RunResult r = testsupport::runProgram(root_ / "prog", args);
        EXPECT_EQ(r.exitStatus, 0) << r.out;
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    }

    TempDir root_;
};

Files* files = nullptr;

// exiftool -a -G1 -s lines: "[GROUP] Name" to the value text.
std::map<std::string, std::string> exiftoolValues(const RunResult& r) {
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t close = line.find(']');
        const size_t colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
        std::string name = line.substr(close + 1, colon - close - 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        values[line.substr(0, close + 1) + " " + name] = line.substr(colon + 3);
    }
    return values;
}

std::map<std::string, std::string> exiftoolRead(const fs::path& file) {
    const RunResult r = testsupport::runCommand({"exiftool", "-n", "-a", "-G1", "-s", "-LensInfo", "-DNGLensInfo",
                                                 "-DateTimeOriginal", file.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return exiftoolValues(r);
}

// exiv2 -pa lines of the keys asked for: key to "Type count value".
std::map<std::string, std::string> exiv2Read(const fs::path& file) {
    const RunResult r = testsupport::runCommand({"exiv2", "-pa", "-K", "Exif.Photo.LensSpecification", "-K",
                                                 "Exif.Image.LensInfo", "-K", "Exif.Photo.DateTimeOriginal", "-K",
                                                 "Exif.Image.DateTimeOriginal", file.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "") << "exiv2 reads the file without a complaint";
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, type, count, value;
        words >> key >> type >> count;
        std::getline(words >> std::ws, value);
        values[key] = type + " " + count + " " + value;
    }
    return values;
}

// The warning lines of exiftool's validation.
std::set<std::string> validationWarnings(const fs::path& file) {
    const RunResult r = testsupport::runCommand({"exiftool", "-validate", "-warning", "-a", "-s", file.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::set<std::string> warnings;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Warning", 0) == 0) warnings.insert(line);
    return warnings;
}

}  // namespace

class LensMetadataReaders : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"exiftool", "exiv2"})
            if (!testsupport::haveTool(tool)) GTEST_FAIL() << tool << " is not installed (scripts/install-deps.sh)";
        files = new Files();
    }
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }
    void SetUp() override { ASSERT_NE(files, nullptr); }
};

TEST_F(LensMetadataReaders, ExiftoolSeesTheShootingTimeAndTheLensRange) {
    const struct {
        fs::path file;
        const char* range;  // exiftool -n: focal lengths and f-numbers, "undef" for 0/0
        const char* time;
    } cases[] = {
        {files->prime(), "35 35 1.4 1.4", kShotTime},
        {files->zoom(), "undef undef 4 4", kShotTime},
        {files->repaired(), "28 28 2.8 2.8", kCameraDngTime},
    };
    for (const auto& c : cases) {
        const auto values = exiftoolRead(c.file);
        EXPECT_EQ(values.count("[ExifIFD] LensInfo") ? values.at("[ExifIFD] LensInfo") : "(none)", c.range)
            << c.file;
        EXPECT_EQ(values.count("[IFD0] DNGLensInfo") ? values.at("[IFD0] DNGLensInfo") : "(none)", c.range)
            << c.file;
        EXPECT_EQ(values.count("[ExifIFD] DateTimeOriginal") ? values.at("[ExifIFD] DateTimeOriginal") : "(none)",
                  c.time)
            << c.file;
    }
    // A conversion keeps IFD0's own; without -l there is no range.
    const auto plain = exiftoolRead(files->plain());
    EXPECT_EQ(plain.count("[ExifIFD] DateTimeOriginal") ? plain.at("[ExifIFD] DateTimeOriginal") : "", kShotTime);
    EXPECT_EQ(plain.count("[IFD0] DateTimeOriginal") ? plain.at("[IFD0] DateTimeOriginal") : "", kShotTime);
    EXPECT_EQ(plain.count("[ExifIFD] LensInfo") + plain.count("[IFD0] DNGLensInfo"), 0u);
}

TEST_F(LensMetadataReaders, Exiv2SeesTheSameEntriesWithTheirTypes) {
    const auto prime = exiv2Read(files->prime());
    const std::string range = "Rational 4 35000/1000 35000/1000 1400/1000 1400/1000";
    EXPECT_EQ(prime.count("Exif.Photo.LensSpecification") ? prime.at("Exif.Photo.LensSpecification") : "", range);
    EXPECT_EQ(prime.count("Exif.Image.LensInfo") ? prime.at("Exif.Image.LensInfo") : "", range);
    const std::string time = std::string("Ascii 20 ") + kShotTime;
    EXPECT_EQ(prime.count("Exif.Photo.DateTimeOriginal") ? prime.at("Exif.Photo.DateTimeOriginal") : "", time);
    EXPECT_EQ(prime.count("Exif.Image.DateTimeOriginal") ? prime.at("Exif.Image.DateTimeOriginal") : "", time);

    const auto zoom = exiv2Read(files->zoom());
    EXPECT_EQ(zoom.count("Exif.Photo.LensSpecification") ? zoom.at("Exif.Photo.LensSpecification") : "",
              "Rational 4 0/0 0/0 4000/1000 4000/1000");

    const auto repaired = exiv2Read(files->repaired());
    EXPECT_EQ(repaired.count("Exif.Image.LensInfo") ? repaired.at("Exif.Image.LensInfo") : "",
              "Rational 4 28000/1000 28000/1000 2800/1000 2800/1000");
    EXPECT_EQ(repaired.count("Exif.Photo.DateTimeOriginal") ? repaired.at("Exif.Photo.DateTimeOriginal") : "",
              std::string("Ascii 20 ") + kCameraDngTime);
}

// The entries add no warning: the lens files warn exactly as the plain one,
// which warns only of the TIFF/EP tags in IFD0 as every converted file
// always has (the EXIF directory's DateTimeOriginal is where EXIF wants it);
// the repaired file validates as cleanly as the camera's.
TEST_F(LensMetadataReaders, ExiftoolsValidationFindsNothingNew) {
    const std::set<std::string> plain = validationWarnings(files->plain());
    const std::set<std::string> expected = {
        "Warning                         : [minor] Non-standard IFD0 tag 0x882b SelfTimerMode",
        "Warning                         : Wrong IFD for 0x9003 DateTimeOriginal (should be ExifIFD not IFD0)",
        "Warning                         : [minor] Non-standard IFD0 tag 0x920e FocalPlaneXResolution",
        "Warning                         : [minor] Non-standard IFD0 tag 0x920f FocalPlaneYResolution",
        "Warning                         : [minor] Non-standard IFD0 tag 0x9210 FocalPlaneResolutionUnit",
    };
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(validationWarnings(files->prime()), plain);
    EXPECT_EQ(validationWarnings(files->zoom()), plain);
    EXPECT_EQ(validationWarnings(files->camera()), std::set<std::string>{});
    EXPECT_EQ(validationWarnings(files->repaired()), std::set<std::string>{});
}

TEST_F(LensMetadataReaders, TheDngSdkValidatorStaysSilent) {
    const fs::path sdk = testsupport::dngValidatePath();
    if (sdk.empty()) GTEST_SKIP() << "dng_validate not found at ../shared/tools/dng_validate nor on PATH";
    for (const fs::path& file : {files->plain(), files->prime(), files->zoom(), files->repaired()}) {
        const RunResult r = testsupport::runCommand({sdk.string(), file.string()});
        EXPECT_EQ(r.exitStatus, 0) << file << "\n" << r.out << r.err;
        // Warnings and errors are lines of "***"; the rest are its timings.
        EXPECT_EQ(r.err.find("***"), std::string::npos) << file << "\n" << r.err;
        EXPECT_NE(r.out.find("Validation complete"), std::string::npos) << file << "\n" << r.out;
    }
}
