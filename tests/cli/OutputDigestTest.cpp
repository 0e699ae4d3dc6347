// The files the program writes for the fixtures, compared byte for byte with
// the SHA-256 digests recorded in digests.txt beside this file. A case is
// named by its work and its options; "-lines", "-integer" and "-fraction"
// name the sensor database it runs with: pixel lines only, dark-field offsets
// of 0 and -1 at base ISO (which the dither cannot change), or fractional
// offsets, which go through the dither seeded from each image.
//
// After an intended change of the output, AMBERTIDE_WRITE_DIGESTS=FILE writes
// the digests of the current program to FILE instead of comparing, and
// AMBERTIDE_KEEP_OUTPUTS=FOLDER keeps a copy of each case's file there (as
// CASE.dng, or CASE.ini for a database), so that the files before and after
// the change can be compared entry by entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testdata/CameraDng.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"
#include "testdata/SensorDatabaseText.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

constexpr uint32_t kPairCamera = fixtures::kPairSerialNumber;
constexpr uint32_t kDngCamera = fixtures::kDngSerialNumber;
constexpr int kRawWidth = 3968;

// Lenses for the pair's code (100001), the camera DNG's (001011) and the
// code given with -l (010011).
const char* const kLensDatabase =
    "[100001]\nMaker=Leica Camera AG\nModel=Summicron-M 1:2/50\nSerialNo=3456789\nFocalLength=50\n"
    "Aperture=2\nAperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n"
    "[001011]\nMaker=Leica Camera AG\nModel=Elmarit-M 1:2.8/28\nFocalLength=28 mm\n"
    "Aperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\nAperture=22\n"
    "[010011]\nMaker=Leica Camera AG\nModel=Summilux-M 1:1.4/35\nFocalLength=35\n"
    "Aperture=1.4\nAperture=2\nAperture=2.8\nAperture=4\nAperture=5.6\nAperture=8\nAperture=11\nAperture=16\n";

// One camera's section: line values, then one offset per RAW column made by level(column).
std::string cameraSection(uint32_t camera, const std::vector<int>& lines, const std::string& (*level)(int)) {
    return fixtures::sensorSection(camera, lines, level ? kRawWidth : 0, level);
}

// The dither adds a value below 1 in single precision: only for offsets 0
// and -1 can the sum never round up to the next integer.
const std::string& integerLevel(int x) {
    static const std::string levels[] = {"0", "-1"};
    return levels[(x / 7) % 2];
}

const std::string& fractionalLevel(int x) {
    static const std::string levels[] = {"0.25", "1.5", "2.75", "0", "4.125"};
    return levels[(x / 5) % 5];
}

// Both cameras with pixel lines (the DNG's in RAW frame coordinates) and,
// when level is given, dark-field offsets.
std::string sensorDatabase(const std::string& (*level)(int)) {
    return cameraSection(kPairCamera, {100, 10, 100, 400, 3001, 0, 3001, 2646}, level) +
           cameraSection(kDngCamera, {124, 16, 124, 300, 2024, 6, 2024, 2644}, level);
}

struct Case {
    const char* name;
    const char* input;                // base name in the input folder
    std::vector<std::string> options; // besides -i and -o
    const char* sensors;              // "lines", "integer", "fraction" or "" (no sensdb.ini)
    const char* written = nullptr;    // the file to digest, default: the DNG
};

// Inputs: P (a pair), B (a pair with a dark frame), K (a pair whose RAW is
// a dark frame, for calibration), U (a pair of an uncoded lens), D (a camera
// DNG), E (a camera DNG of an uncoded lens).
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"convert", "P", {}, ""},
        {"convert-p", "P", {"-p"}, ""},
        {"convert-b", "P", {"-b"}, ""},
        {"convert-b-bia", "B", {"-b"}, ""},
        {"convert-b0", "P", {"-b", "0"}, ""},
        {"convert-b-p-bia", "B", {"-b", "100", "-p"}, ""},
        {"convert-c", "P", {"-c"}, ""},
        {"convert-c-p", "P", {"-c", "-p"}, ""},
        {"convert-l", "P", {"-l"}, ""},
        {"convert-l-code", "U", {"-l", "010011"}, ""},
        {"convert-l-uncoded", "U", {"-l"}, ""},
        {"convert-s-lines", "P", {"-s"}, "lines"},
        {"convert-s-integer", "P", {"-s"}, "integer"},
        {"convert-st", "P", {"-st"}, "integer"},
        {"convert-s-sb", "P", {"-s", "-sb"}, "fraction"},
        {"convert-s-bia", "B", {"-s", "-b"}, "fraction"},
        {"convert-all", "P", {"-p", "-b", "-c", "-l", "-s"}, "integer"},
        {"convert-sd-database", "K", {"-sd"}, "lines", "sensdb.ini"},
        {"repair", "D", {"-r"}, ""},
        {"repair-l", "D", {"-r", "-l"}, ""},
        {"repair-l-code", "E", {"-r", "-l", "010011"}, ""},
        {"repair-s-lines", "D", {"-r", "-s"}, "lines"},
        {"repair-s-integer", "D", {"-r", "-s"}, "integer"},
        {"repair-st", "D", {"-r", "-st"}, "integer"},
        {"repair-s-sb", "D", {"-r", "-s", "-sb"}, "fraction"},
        {"repair-all", "D", {"-r", "-l", "-s", "-v"}, "integer"},
        {"convert-s-fraction", "P", {"-s"}, "fraction"},
        {"convert-s-p-l-fraction", "P", {"-s", "-p", "-l"}, "fraction"},
        {"repair-s-fraction", "D", {"-r", "-s"}, "fraction"},
        // The colour previews of the camera's full-size JPEG (J and F.JPG).
        {"convert-e", "J", {"-e"}, ""},
        {"convert-e-z", "J", {"-e", "-z"}, ""},
        {"repair-e", "F", {"-r", "-e"}, ""},
    };
    return list;
}

std::map<std::string, std::string> readDigests(const fs::path& file) {
    std::map<std::string, std::string> digests;
    std::istringstream lines(testsupport::readText(file));
    std::string name, digest;
    while (lines >> name >> digest) digests[name] = digest;
    return digests;
}

class OutputDigest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inputs_ = std::make_unique<TempDir>();
        const fs::path dir = inputs_->path();
        fixtures::PairSpec pair;
        ASSERT_TRUE(fixtures::writePair(dir, "P", pair));
        fixtures::PairSpec withDark = pair;
        fixtures::RawSpec dark;
        dark.image = [](int row, int col) { return uint16_t(20 + col % 9 + row % 3); };
        withDark.bia = dark;
        ASSERT_TRUE(fixtures::writePair(dir, "B", withDark));
        fixtures::PairSpec darkFrame = pair;
        darkFrame.raw.image = [](int row, int col) { return uint16_t(88 + col % 7 + (row * col) % 5); };
        ASSERT_TRUE(fixtures::writePair(dir, "K", darkFrame));
        fixtures::PairSpec uncoded = pair;
        uncoded.exif.makerNote.lensByte = 3;  // no lens code, frame lines only
        ASSERT_TRUE(fixtures::writePair(dir, "U", uncoded));
        ASSERT_TRUE(fixtures::writeCameraDng(dir / "D.DNG"));
        fixtures::CameraDngValues uncodedDng;
        uncodedDng.lensValue = 3;
        ASSERT_TRUE(fixtures::writeCameraDng(dir / "E.DNG", uncodedDng));
        fixtures::PairSpec cameraJpeg = pair;
        cameraJpeg.jpeg.picture = fixtures::cameraPictureJpeg();
        ASSERT_TRUE(fixtures::writePair(dir, "J", cameraJpeg));
        ASSERT_TRUE(fixtures::writeCameraDng(dir / "F.DNG"));
        cameraJpeg.writeRaw = false;
        ASSERT_TRUE(fixtures::writePair(dir, "F", cameraJpeg));
    }
    static void TearDownTestSuite() {
        inputs_.reset();
    }

    // Runs one case in a program folder and output folder of its own and
    // returns the digest of the written file.
    static std::string run(const Case& c) {
        TempDir programDir, outputDir;
        testsupport::writeText(programDir / "lensdb.ini", kLensDatabase);
        const std::string sensors = c.sensors;
        if (sensors == "lines") testsupport::writeText(programDir / "sensdb.ini", sensorDatabase(nullptr));
        if (sensors == "integer") testsupport::writeText(programDir / "sensdb.ini", sensorDatabase(integerLevel));
        if (sensors == "fraction") testsupport::writeText(programDir / "sensdb.ini", sensorDatabase(fractionalLevel));
        std::vector<std::string> args{"-i", inputs_->dir() + c.input, "-o", outputDir.dir()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = testsupport::runProgram(programDir.path(), args);
        EXPECT_EQ(result.exitStatus, 0) << c.name << "\n" << result.out;
        const fs::path written = c.written ? programDir / c.written : outputDir / (std::string(c.input) + ".DNG");
        if (!fs::exists(written)) return "(not written)";
        if (const char* keep = std::getenv("AMBERTIDE_KEEP_OUTPUTS")) {
            const std::string suffix = c.written ? ".ini" : ".dng";
            std::error_code ec;
            fs::copy_file(written, fs::path(keep) / (std::string(c.name) + suffix), fs::copy_options::overwrite_existing,
                          ec);
            EXPECT_FALSE(ec) << c.name << ": " << ec.message();
        }
        const std::string digest = testsupport::sha256OfFile(written);
        return digest.empty() ? "(unreadable)" : digest;
    }

    static std::unique_ptr<TempDir> inputs_;
};

std::unique_ptr<TempDir> OutputDigest::inputs_;

TEST_F(OutputDigest, WrittenFilesAreThoseOfTheKeptDigests) {
    std::map<std::string, std::string> actual;
    for (const Case& c : cases()) actual[c.name] = run(c);

    if (const char* target = std::getenv("AMBERTIDE_WRITE_DIGESTS")) {
        std::string text;
        for (const auto& [name, digest] : actual) text += name + " " + digest + "\n";
        testsupport::writeText(target, text);
        GTEST_SKIP() << "digests written to " << target;
    }

    const auto kept = readDigests(fs::path(AMBERTIDE_TEST_SOURCE_DIR) / "cli" / "digests.txt");
    EXPECT_EQ(kept.size(), actual.size()) << "every case has a kept digest";
    for (const auto& [name, digest] : actual) {
        const auto it = kept.find(name);
        ASSERT_NE(it, kept.end()) << name << " has no kept digest";
        EXPECT_EQ(digest, it->second) << name;
    }
}

}  // namespace
