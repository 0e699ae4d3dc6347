// The sensor block of a conversion: its messages, their order, the database
// cases, calibration (-sd) and the error that ends a run. First in-process on
// a record in memory (exact output), then end to end through the program on
// synthetic RAW+JPEG pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "cli/Console.h"
#include "cli/ImageRuns.h"
#include "cli/RunConfig.h"
#include "testdata/M8Pair.h"
#include "support/TestSupport.h"
#include "io/ByteReader.h"
#include "io/FileIO.h"
#include "sensor/DarkFieldFix.h"
#include "sensor/PixelLineFix.h"
#include "sensor/SensorDatabase.h"
#include "testdata/SensorDatabaseText.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;

constexpr uint32_t camera = fixtures::kPairSerialNumber;
// The calibration's first line for the fixture's dark frame.
// What the pixel-line step says of a camera whose entry lists no lines.
const std::string kNoLines = "No pixel lines listed for camera No." + std::to_string(camera) + ".\n";
const std::string kCalculating = "Calculating new sensor level correction values for Camera " +
                                 std::to_string(camera) + " from image L1000001.RAW.\n";
constexpr int rawWidth = 3968;

// A database text with one section for the camera.
std::string cameraSection(uint32_t number, const std::vector<int>& lines, size_t levelCount, const char* level) {
    return fixtures::sensorSection(number, lines, static_cast<int>(levelCount), [level](int) { return level; });
}

void expectContains(const std::string& out, const std::string& part) {
    EXPECT_NE(out.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << out;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// ------------------------------------------------------------- in-process

// 0, or the number of the error that failed the image (or ended the run), or
// of the calibration that was not saved.
int statusOf(const ImageResult& result) { return std::max(clitest::statusOf(result), 0); }

class SensorBlockTest : public ::testing::Test {
protected:
    TempDir programDir;
    SensorDatabase db{programDir.dir()};
    LensDatabase noLenses{programDir.dir()};
    Console errors;
    RunConfig cfg;
    bool darkFieldFix = true;  // false: the image's .BIA file is used
    std::vector<uint16_t> samples = std::vector<uint16_t>(size_t(rawWidth) * 16, 1000);
    int status = -1;

    void SetUp() override {
        cfg.sensorFix = true;
        cfg.images = clitest::entriesIn("", {"L1000001.RAW"});
    }
    SensorImage image() { return SensorImage{ImageView::of(samples, rawWidth, 16), camera, 160}; }
    void writeDatabase(const std::string& text) { writeText(programDir / "sensdb.ini", text); }
    std::string run() {
        testing::internal::CaptureStdout();
        status = statusOf(runSensorBlock(ImageJob{cfg, cfg.images[0], noLenses, db, errors}, image(), darkFieldFix));
        return testing::internal::GetCapturedStdout();
    }
    uint16_t pixel(int x, int y) const { return samples[static_cast<size_t>(y) * rawWidth + static_cast<size_t>(x)]; }
};

TEST_F(SensorBlockTest, MessagesForTheDatabaseCases) {
    const std::string noPixelValues =
        "No pixel error correction values available for camera No." + std::to_string(camera) + ".\n";
    const std::string noDarkValues =
        "No dark field correction values available for camera No." + std::to_string(camera) + ".\n";
    const struct {
        const char* what;
        std::string database;  // empty: no file
        bool verbose;
        std::string expected;
    } cases[] = {
        {"no database", "", true,
         "Error #0014: No Sensor database found.\nsensdb.ini was looked for in " + programDir.dir() +
             "; -sd on a dark frame makes it.\n"},
        {"no entry for the camera", cameraSection(42, {1, 2, 1, 3}, 5, "1.0"), true, kNoLines + noDarkValues},
        {"six line values", cameraSection(camera, {1, 2, 1, 3, 5, 6}, 0, ""), false, noPixelValues + noDarkValues},
        {"six line values, verbose", cameraSection(camera, {1, 2, 1, 3, 5, 6}, 0, ""), true,
         noPixelValues + noDarkValues},
        {"two segments", cameraSection(camera, {1, 2, 1, 3, 5, 0, 5, 9}, rawWidth, "0.5"), false, ""},
        {"two segments, verbose", cameraSection(camera, {1, 2, 1, 3, 5, 0, 5, 9}, rawWidth, "0.5"), true,
         "Fixing pixel errors...Done!\nFixing sensor dark field...Done!\n"},
        {"dark field only, verbose", cameraSection(camera, {}, rawWidth, "0.5"), true,
         kNoLines + "Fixing sensor dark field...Done!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(programDir / "sensdb.ini");
        db = SensorDatabase(programDir.dir());  // read once, so a fresh one per case
        if (!c.database.empty()) writeDatabase(c.database);
        cfg.verbose = c.verbose;
        EXPECT_EQ(run(), c.expected);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(SensorBlockTest, TestModeMarksAndTheDarkFieldFollows) {
    writeDatabase(cameraSection(camera, {7, 2, 7, 6}, rawWidth, "3"));
    cfg.markOnly = true;
    EXPECT_EQ(run(), "");
    // Marked first, then lowered by the dark field fix (offset 3 at gain 1,
    // rarely 4 when the dither rounds up).
    for (int y = 0; y < 16; ++y) {
        const int want = y >= 2 && y < 6 ? 16383 : 1000;
        EXPECT_GE(want - pixel(7, y), 3) << y;
        EXPECT_LE(want - pixel(7, y), 4) << y;
    }
}

TEST_F(SensorBlockTest, WithoutDarkFieldFixOnlyThePixelLineIsTreated) {
    writeDatabase(cameraSection(camera, {7, 2, 7, 6}, rawWidth, "3"));
    darkFieldFix = false;  // the image's .BIA file is used
    cfg.verbose = true;
    cfg.markOnly = true;
    EXPECT_EQ(run(), "Fixing pixel errors...Done!\n");
    EXPECT_EQ(pixel(7, 2), 16383);
    EXPECT_EQ(pixel(8, 2), 1000);
}

TEST_F(SensorBlockTest, RowEstimationIsUsedWithItsOption) {
    writeDatabase(cameraSection(camera, {}, rawWidth, "2.9"));
    cfg.estimateRows = true;
    EXPECT_EQ(run(), kNoLines);
    // No pixel below 100: no row levels and no dither, so every pixel loses
    // exactly the truncated offset.
    EXPECT_EQ(samples, std::vector<uint16_t>(samples.size(), 998));
}

TEST_F(SensorBlockTest, CalibrationWithoutDatabaseCreatesItAndAppliesTheValues) {
    cfg.darkFieldCreate = true;
    cfg.verbose = true;
    for (int y = 0; y < 16; ++y) samples[static_cast<size_t>(y) * rawWidth + 9] = 1005;
    EXPECT_EQ(run(),
              kNoLines + kCalculating + "Sensor database saved to " + programDir.dir() + "sensdb.ini.\n"
              "Fixing sensor dark field...Done!\n");
    EXPECT_EQ(status, 0);
    SensorDatabase reread(programDir.dir());
    ASSERT_EQ(reread.load(), DatabaseLoad::Loaded);
    const std::vector<float>& offsets = reread.cameras[static_cast<int>(camera)].levelCorrection;
    ASSERT_EQ(offsets.size(), static_cast<size_t>(rawWidth));
    EXPECT_EQ(offsets[9], 5.0f);
    EXPECT_EQ(offsets[8], 0.0f);
    // The new values are applied to the same image: column 9 back to 1000.
    for (int y = 0; y < 16; ++y) {
        EXPECT_GE(pixel(9, y), 999);
        EXPECT_LE(pixel(9, y), 1000);
    }
}

TEST_F(SensorBlockTest, CalibrationReplacesOnlyThisCamerasLevels) {
    writeDatabase(cameraSection(7, {3, 0, 3, 4}, 2, "1.500000") + cameraSection(camera, {1, 2, 1, 3}, 5, "9.0"));
    cfg.darkFieldCreate = true;
    EXPECT_EQ(run(), kCalculating + "Sensor database saved to " + programDir.dir() + "sensdb.ini.\n");
    SensorDatabase reread(programDir.dir());
    ASSERT_EQ(reread.load(), DatabaseLoad::Loaded);
    EXPECT_EQ(reread.cameras[7].lines, (std::vector<uint16_t>{3, 0, 3, 4}));
    EXPECT_EQ(reread.cameras[7].levelCorrection, (std::vector<float>{1.5f, 1.5f}));
    EXPECT_EQ(reread.cameras[static_cast<int>(camera)].lines, (std::vector<uint16_t>{1, 2, 1, 3}));
    EXPECT_EQ(reread.cameras[static_cast<int>(camera)].levelCorrection, std::vector<float>(rawWidth, 0.0f));
}

TEST_F(SensorBlockTest, CalibrationOfMoreThanOneImageEndsTheRunAfterThePixelLine) {
    const std::string database = cameraSection(camera, {7, 2, 7, 6}, 3, "2.0");
    writeDatabase(database);
    cfg.darkFieldCreate = true;
    cfg.markOnly = true;
    cfg.verbose = true;
    cfg.images = clitest::entriesIn("", {"L1000001.RAW", "L1000002.DNG"});
    EXPECT_EQ(run(),
              "Fixing pixel errors...Done!\n"
              "Error #0015: Too many images for creating sensor level reference.\n"
              "-sd measures one dark frame: name that one image (-i L1000001).\n");
    EXPECT_EQ(status, 15);
    EXPECT_EQ(readText(programDir / "sensdb.ini"), database);
    EXPECT_EQ(pixel(7, 2), 16383);
    EXPECT_EQ(pixel(8, 2), 1000);  // no dark field fix
}

// A calibration that could not be saved says so; the image is still
// corrected with the values just made.
TEST_F(SensorBlockTest, ACalibrationThatCannotBeSavedIsReported) {
    AMBERTIDE_SKIP_ON_WINDOWS("expects the POSIX system's words for the failure; Windows words it its own way");
    // A folder that cannot be made: its parent is a file.
    writeText(programDir / "file", "");
    SensorDatabase nowhere((programDir / "file" / "missing" / "").string());
    cfg.darkFieldCreate = true;
    cfg.verbose = true;
    for (int y = 0; y < 16; ++y) samples[static_cast<size_t>(y) * rawWidth + 9] = 1005;
    testing::internal::CaptureStdout();
    status = statusOf(runSensorBlock(ImageJob{cfg, cfg.images[0], noLenses, nowhere, errors}, image(), darkFieldFix));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              kNoLines + kCalculating + "Error #0021: Unable to write sensor database sensdb.ini: " + nowhere.saveFile() +
                  ": Not a directory.\n"
              "Fixing sensor dark field...Done!\n");
    EXPECT_EQ(status, 21);
    EXPECT_EQ(readText(programDir / "file"), "");
    EXPECT_LE(pixel(9, 3), 1000);
}

// A sensdb.ini that is there but cannot be loaded is never replaced by a
// calibration that would know only this camera.
TEST_F(SensorBlockTest, CalibrationLeavesAnUnloadableDatabaseAlone) {
    fs::create_directory(programDir / "sensdb.ini");
    writeText(programDir / "sensdb.ini" / "keep", "x");
    cfg.darkFieldCreate = true;
    EXPECT_EQ(run(), "Error #0014: No Sensor database found.\n" + programDir.dir() +
                         "sensdb.ini is there but cannot be read.\n");
    EXPECT_EQ(status, 14);  // the calibration asked for was not made
    EXPECT_TRUE(fs::is_directory(programDir / "sensdb.ini"));
    EXPECT_EQ(samples, std::vector<uint16_t>(samples.size(), 1000));
}

// ------------------------------------------------------------ end to end

// The raw samples of a written DNG without preview: IFD0 holds the image.
std::vector<uint16_t> dngSamples(const fs::path& file, int width, int height) {
    std::vector<uint8_t> bytes;
    if (!io::readWholeFile(file.string(), bytes)) return {};
    const io::ByteReader f(bytes);
    const uint32_t ifd0 = f.u32(4).value_or(0);
    const uint16_t count = f.u16(ifd0).value_or(0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = ifd0 + 2 + 12ull * i;
        if (f.u16(entry).value_or(0) != 273) continue;
        const uint32_t at = f.u32(entry + 8).value_or(0);
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
        std::vector<uint16_t> samples(n);
        for (size_t k = 0; k < n; ++k) samples[k] = f.u16(at + 2 * k).value_or(0);
        return samples;
    }
    return {};
}

class SensorRunTest : public ::testing::Test {
protected:
    TempDir programDir;
    TempDir photos;

    void writeImage(const std::string& name, bool withBia = false) {
        fixtures::PairSpec pair;
        pair.raw.image = [](int row, int col) { return static_cast<uint16_t>(400 + (row + 3 * col) % 50); };
        if (withBia) {
            fixtures::RawSpec bia;
            bia.image = [](int, int) { return uint16_t(10); };
            pair.bia = bia;
        }
        ASSERT_TRUE(fixtures::writePair(photos.path(), name, pair));
    }
    testsupport::RunResult run(std::vector<std::string> options) {
        options.insert(options.begin(), {"-i", photos.dir()});
        return testsupport::runProgram(programDir.path(), options);
    }
    bool dngWritten(const std::string& name) const { return fs::exists(photos / (name + ".DNG")); }
};

TEST_F(SensorRunTest, EveryImageReportsTheMissingDatabaseAndIsStillConverted) {
    AMBERTIDE_SKIP_ON_WINDOWS("expects folders ending with '/'; on Windows the program's folder ends with '\\'");
    writeImage("L1000001");
    writeImage("L1000002");
    auto result = run({"-s"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    // Each time with where the file was looked for, and how it is made.
    const std::string missing = "Error #0014: No Sensor database found.\nsensdb.ini was looked for in " +
                                programDir.dir() + " and in " + (programDir / "config" / "ambertide").string() +
                                "/; -sd on a dark frame makes it.\n";
    EXPECT_EQ(occurrences(result.out, missing), 2u) << result.out;
    EXPECT_TRUE(dngWritten("L1000001"));
    EXPECT_TRUE(dngWritten("L1000002"));

    // A file too large to be a database is named instead.
    writeText(programDir / "sensdb.ini", "[7]\n");
    fs::resize_file(programDir / "sensdb.ini", SensorDatabase::kMaxFileBytes + 1);
    result = run({"-s", "-r"});
    expectContains(result.out, "Error #0014: No Sensor database found.\n" + (programDir / "sensdb.ini").string() +
                                   " is larger than 64 MiB, the most a sensor database may have; it was not read.\n");
}

// A pair converted with -s goes through the corrections a block of rows at
// a time as it streams into its DNG when the segments of its pixel line do
// not read each other's pixels, and is held whole when they do; either way
// its DNG holds what the corrections give on the whole image. The segments
// lie on the first and last column and row, across the borders of the
// blocks, and, in the second case, side by side.
TEST_F(SensorRunTest, ACorrectedImageIsTheSameStreamedOrHeldWhole) {
    writeImage("L1000001");
    RawImage whole;
    ASSERT_FALSE(readRawImage(photos.dir(), "L1000001.RAW", "", whole));
    std::vector<float> levels(rawWidth);
    for (int x = 0; x < rawWidth; ++x) levels[size_t(x)] = float((x * 37) % 23) / 4.0f - 1.5f;
    const struct {
        const char* what;
        std::vector<uint16_t> lines;
        bool independent;
    } cases[] = {
        {"apart", {0, 0, 0, 2646, 100, 127, 100, 129, 3967, 5, 3967, 300, 2000, 255, 2000, 2646}, true},
        {"side by side", {500, 0, 500, 2646, 501, 100, 501, 2000, 503, 120, 503, 140, 9, 1, 9, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool vertical = true;
        const auto segments = pixelLineSegments(rawWidth, 2646, FrameKind::RawFrame, c.lines, vertical);
        ASSERT_EQ(segmentsIndependent(segments), c.independent) << "the case must take its way";
        std::string text = "[" + std::to_string(camera) + "]\n";
        for (uint16_t line : c.lines) text += "Line = " + std::to_string(line) + "\n";
        for (float level : levels) text += "LevelCorrection = " + std::to_string(level) + "\n";
        writeText(programDir / "sensdb.ini", text);
        const auto result = run({"-s", "-r"});
        ASSERT_EQ(result.exitStatus, 0) << result.out;

        SampleBuffer expected = whole.samples;
        const ImageView view = ImageView::of(expected, rawWidth, 2646);
        ASSERT_TRUE(fixPixelLine(view, FrameKind::RawFrame, c.lines, false));
        ASSERT_TRUE(DarkFieldFix(Dither::seedFor(camera, "L1000001")).apply(view, FrameKind::RawFrame, levels, 160, false));
        const std::vector<uint16_t> samples = dngSamples(photos / "L1000001.DNG", rawWidth, 2646);
        ASSERT_EQ(samples.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < samples.size(); ++i) differing += samples[i] != expected[i] ? 1u : 0u;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(SensorRunTest, TestModeMarksTheSegmentInTheWrittenDng) {
    writeImage("L1000001");
    writeText(programDir / "sensdb.ini", cameraSection(camera, {100, 10, 100, 20}, 0, ""));
    const auto result = run({"-st", "-v"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    expectContains(result.out, "Fixing pixel errors...Done!\nNo dark field correction values available for camera No." +
                                   std::to_string(camera) + ".\n");
    const std::vector<uint16_t> samples = dngSamples(photos / "L1000001.DNG", rawWidth, 2646);
    ASSERT_EQ(samples.size(), static_cast<size_t>(rawWidth) * 2646);
    for (int y = 8; y < 22; ++y) {
        const uint16_t original = static_cast<uint16_t>(400 + (y + 300) % 50);
        EXPECT_EQ(samples[static_cast<size_t>(y) * rawWidth + 100], y >= 10 && y < 20 ? 16383 : original) << y;
        EXPECT_EQ(samples[static_cast<size_t>(y) * rawWidth + 101], 400 + (y + 303) % 50) << y;
    }
}

// The first calibration makes the user's own database, even where the
// program's folder could be written to (it is here).
TEST_F(SensorRunTest, CalibrationOfOneImageCreatesTheDatabase) {
    writeImage("L1000001");
    const fs::path file = programDir / "config" / "ambertide" / "sensdb.ini";  // as runProgram sets it
    const auto result = run({"-sd", "-v"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.out.find("Error #0014"), std::string::npos) << result.out;
    expectContains(result.out, kCalculating + "Sensor database saved to " + file.string() +
                   ".\nFixing sensor dark field...Done!\n");
    expectContains(result.out, "\nDone: 1 converted, calibration saved.\n");
    EXPECT_FALSE(fs::exists(programDir / "sensdb.ini"));
    const std::string database = readText(file);
    EXPECT_EQ(occurrences(database, "[" + std::to_string(camera) + "]"), 1u);
    EXPECT_EQ(occurrences(database, "LevelCorrection = "), static_cast<size_t>(rawWidth));
    EXPECT_EQ(occurrences(database, "Line = "), 0u);
    EXPECT_TRUE(dngWritten("L1000001"));
}

// A second calibration from the same frame measures and saves although the
// frame's DNG exists: without -r that DNG stays as it is, with -r it is
// written anew.
TEST_F(SensorRunTest, CalibrationIsMadeAlsoWhenTheDngExists) {
    writeImage("L1000001");
    writeText(photos / "L1000001.DNG", "the earlier conversion");
    const std::string old = cameraSection(7, {}, 2, "1.500000") + cameraSection(camera, {}, rawWidth, "9.0");
    writeText(programDir / "sensdb.ini", old);
    const std::string saved = "Sensor database saved to " + (programDir / "sensdb.ini").string() + ".\n";

    auto result = run({"-sd"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    expectContains(result.out, "File L1000001.DNG already exists!\n" + kNoLines + kCalculating + saved);
    expectContains(result.out, "\nDone: 1 skipped (DNG exists, use -r to overwrite), calibration saved.\n");
    EXPECT_EQ(readText(photos / "L1000001.DNG"), "the earlier conversion");
    const std::string database = readText(programDir / "sensdb.ini");
    EXPECT_NE(database, old);
    EXPECT_EQ(occurrences(database, "[7]"), 1u);
    EXPECT_EQ(occurrences(database, "LevelCorrection = 9.0"), 0u) << "the camera's levels were measured anew";

    result = run({"-sd", "-r"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    expectContains(result.out, saved);
    expectContains(result.out, "\nDone: 1 converted, calibration saved.\n");
    EXPECT_GT(fs::file_size(photos / "L1000001.DNG"), 1000000u);
}

// A lit picture is no dark frame: the database stays byte for byte, the image
// is converted as with -s (the values on file are applied) and the exit
// status says the calibration did not happen.
TEST_F(SensorRunTest, CalibrationFromALitPictureIsRefused) {
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", {}));  // the lit scene
    const std::string database = cameraSection(7, {}, 2, "1.500000") + cameraSection(camera, {}, rawWidth, "2.0");
    writeText(programDir / "sensdb.ini", database);
    auto result = run({"-sd", "-v"});
    EXPECT_EQ(result.exitStatus, 24) << result.out;
    expectContains(result.out, "L1000001.RAW: Error #0024: Image is not a dark frame; sensor database not changed.\n"
                               "Fixing sensor dark field...Done!\n");
    // The image is converted all the same; the closing line says what became
    // of the calibration.
    expectContains(result.out, "\nDone: 1 converted, calibration refused.\n");
    EXPECT_EQ(result.out.find("Calculating"), std::string::npos) << result.out;
    EXPECT_EQ(readText(programDir / "sensdb.ini"), database);
    EXPECT_TRUE(dngWritten("L1000001"));

    // Without a database none is made.
    fs::remove(programDir / "sensdb.ini");
    result = run({"-sd", "-r"});
    EXPECT_EQ(result.exitStatus, 24) << result.out;
    EXPECT_FALSE(fs::exists(programDir / "sensdb.ini"));
}

TEST_F(SensorRunTest, CalibrationGoesBackToTheUsersDatabaseItWasReadFrom) {
    writeImage("L1000001");
    const fs::path userFolder = programDir / "config" / "ambertide";  // as runProgram sets it
    fs::create_directories(userFolder);
    writeText(userFolder / "sensdb.ini", cameraSection(camera, {100, 10, 100, 20}, 0, ""));
    const auto result = run({"-sd"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
    const std::string database = readText(userFolder / "sensdb.ini");
    EXPECT_EQ(occurrences(database, "Line = "), 4u) << "the pixel lines read from it are kept";
    EXPECT_EQ(occurrences(database, "LevelCorrection = "), static_cast<size_t>(rawWidth));
    EXPECT_FALSE(fs::exists(programDir / "sensdb.ini"));
}

TEST_F(SensorRunTest, CalibrationOfTwoImagesEndsTheRunWithStatus15) {
    writeImage("L1000001");
    writeImage("L1000002");
    const std::string database = cameraSection(camera, {100, 10, 100, 20}, 4, "1.250000");
    writeText(programDir / "sensdb.ini", database);
    const auto result = run({"-sd", "-v"});
    EXPECT_EQ(result.exitStatus, 15) << result.out;
    expectContains(result.out, "Fixing pixel errors...Done!\n"
                   "Error #0015: Too many images for creating sensor level reference.\n");
    EXPECT_EQ(result.out.find("Image 2 of 2"), std::string::npos) << result.out;
    EXPECT_FALSE(dngWritten("L1000001"));
    EXPECT_FALSE(dngWritten("L1000002"));
    EXPECT_EQ(readText(programDir / "sensdb.ini"), database);
}

TEST_F(SensorRunTest, DarkFrameImageSkipsTheDarkFieldStepOnly) {
    writeImage("L1000001", true);
    writeImage("L1000002");
    writeText(programDir / "sensdb.ini", cameraSection(camera, {100, 10, 100, 20}, rawWidth, "1.0"));
    const auto result = run({"-s", "-b", "-v"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(occurrences(result.out, "Fixing pixel errors...Done!\n"), 2u) << result.out;
    EXPECT_EQ(occurrences(result.out, "Fixing sensor dark field...Done!\n"), 1u) << result.out;
    const size_t second = result.out.find("Image 2 of 2");
    ASSERT_NE(second, std::string::npos);
    EXPECT_GT(result.out.find("Fixing sensor dark field..."), second);
}

}  // namespace
