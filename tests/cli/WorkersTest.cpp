// Several images at once (-j): whole runs whose files, lines and exit
// status must not depend on the number of workers, and the thread budget.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "CliTestSupport.h"
#include "cli/ImageLoop.h"
#include "cli/ImageRuns.h"
#include "core/CountedThread.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"
#include "testdata/SensorDatabaseText.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

constexpr uint32_t kPairCamera = fixtures::kPairSerialNumber;
constexpr uint32_t kDngCamera = fixtures::kDngSerialNumber;

// Pixel lines and fractional dark levels for both cameras, so that every
// image goes through the dithered dark field fix.
std::string sensorDatabase() {
    std::string text;
    for (uint32_t camera : {kPairCamera, kDngCamera})
        text += fixtures::sensorSection(camera, {100, 10, 100, 400}, fixtures::kRawWidth,
                                        [](int x) { return std::to_string(0.25 * (x % 13)); });
    return text;
}

std::map<std::string, std::string> filesOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = testsupport::readText(entry.path());
    return files;
}

// A folder of pairs of different content, camera DNGs, a damaged DNG and a
// pair whose DNG exists already, with pixel lines, dark field, lens and
// preview: the run with four workers writes the same files and prints the
// same lines with the same exit status as the run with one.
TEST(Workers, AFolderGivesTheSameFilesLinesAndStatusWithOneOrFourWorkers) {
    TempDir programDir, input, work;
    testsupport::writeText(programDir / "sensdb.ini", sensorDatabase());
    testsupport::writeText(programDir / "lensdb.ini",
                           "[100001]\nMaker=Leica Camera AG\nModel=Summicron-M 1:2/50\nFocalLength=50\nAperture=2\n");
    for (int k = 0; k < 5; ++k) {
        fixtures::PairSpec pair;
        pair.raw.image = [k](int row, int col) { return uint16_t(200 + (row * 7 + col * (k + 1)) % 3000); };
        pair.exif.isoSpeedRatings = k % 2 == 0 ? 160 : 640;
        ASSERT_TRUE(fixtures::writePair(input.path(), "L100000" + std::to_string(k), pair));
    }
    fixtures::CameraDngValues dng;
    ASSERT_TRUE(fixtures::writeCameraDng(input / "L1000010.DNG", dng));
    dng.iso = 320;
    ASSERT_TRUE(fixtures::writeCameraDng(input / "L1000011.DNG", dng));
    fixtures::CameraDngValues other;
    other.make = "Other";  // not a camera DNG: the repair fails
    ASSERT_TRUE(fixtures::writeCameraDng(input / "L1000012.DNG", other));

    const auto runWith = [&](const std::string& workers) {
        const fs::path out = work / "out";
        fs::create_directory(out);
        testsupport::writeText(out / "L1000003.DNG", "converted before");
        const auto result = testsupport::runProgram(programDir.path(), {"-i", input.dir(), "-o", out.string() + "/",
                                                                      "-s", "-l", "-p", "-v", "-j", workers});
        fs::rename(out, work / ("out-" + workers));
        return result;
    };
    const auto serial = runWith("1");
    const auto parallel = runWith("4");
    EXPECT_NE(serial.out.find("Image 8 of 8:"), std::string::npos) << serial.out;
    EXPECT_NE(serial.out.find("L1000012.DNG: Error"), std::string::npos) << serial.out;
    EXPECT_NE(serial.out.find("File L1000003.DNG already exists!"), std::string::npos) << serial.out;
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.exitStatus, serial.exitStatus);
    const auto serialFiles = filesOf(work / "out-1");
    EXPECT_EQ(serialFiles.size(), 7u);
    EXPECT_TRUE(filesOf(work / "out-4") == serialFiles) << "the files differ";
}

// A real run of -j 8 -z -s over pairs and a camera DNG on 16 processors
// (whatever the machine has): the threads the program starts, workers, dark
// field bands and tile encoders alike, never number more than 16 at once
// while the calling thread only waits for the workers; and the files are
// the same bytes as those of a run on one thread.
TEST(ThreadBudget, AFolderWithEightWorkersCompressionAndSensorFixKeepsToSixteenThreads) {
    TempDir programDir, input, work;
    testsupport::writeText(programDir / "sensdb.ini", sensorDatabase());
    RunConfig cfg;
    std::vector<std::string> names;
    for (int k = 0; k < 8; ++k) {
        fixtures::PairSpec pair;
        pair.raw.image = [k](int row, int col) { return uint16_t(200 + (row * 3 + col * (k + 2)) % 3000); };
        const std::string name = "L100002" + std::to_string(k);
        ASSERT_TRUE(fixtures::writePair(input.path(), name, pair));
        names.push_back(name + ".RAW");
    }
    ASSERT_TRUE(fixtures::writeCameraDng(input / "L1000030.DNG", fixtures::CameraDngValues{}));
    names.push_back("L1000030.DNG");
    cfg.inputDir = input.dir();
    cfg.images = clitest::entriesIn(cfg.inputDir, names);
    cfg.sensorFix = true;
    cfg.write.compress = true;
    const LensDatabase lenses(programDir.dir());

    const auto runWith = [&](unsigned processors, unsigned workers, const std::string& folder) {
        RunConfig run = cfg;
        run.processors = processors;
        run.workers = workers;
        run.outputDir = (work / folder).string() + "/";
        fs::create_directory(work / folder);
        SensorDatabase sensors(programDir.dir());
        std::string output;
        Console console(output);
        // Threads that other tests of this process keep are not the run's.
        const unsigned before = CountedThreads::running();
        CountedThreads::resetPeak();
        const int status = processImages(run, lenses, sensors, console, ImageBranches{runConversion, runRepair});
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("Done: 8 converted, 1 repaired."), std::string::npos) << output;
        EXPECT_EQ(CountedThreads::running(), before) << "the run's threads end with it";
        return CountedThreads::peak() - before;
    };
    EXPECT_LE(runWith(16, 8, "parallel"), 16u);
    EXPECT_EQ(runWith(1, 1, "serial"), 0u) << "one thread starts none";
    const auto serialFiles = filesOf(work / "serial");
    EXPECT_EQ(serialFiles.size(), 9u);
    EXPECT_TRUE(filesOf(work / "parallel") == serialFiles) << "the files differ";
}

}  // namespace
