// The repair branch of a run, through the built program: camera DNGs of a
// folder skipped, repaired in place or into another folder, and the errors
// (17 and 19 printed twice) while the run goes on.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>

#include "testdata/CameraDng.h"
#include "support/TestSupport.h"
#include "io/FileIO.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// Each test compares the program's whole output, so these texts must match to the last line break.
// They fit runs over a single image only.
const char* const kProgress = "\nImage: L1000001.DNG\n\n";
const char* const kRepairedLine = "\nDone: 1 repaired.\n";
const char* const kSkippedLine = "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n";
const char* const kFailedLine = "\nDone: 1 failed.\n";

// A file that cannot be read gives no bytes, so it differs from the camera's file and does not
// count as repaired.
std::vector<uint8_t> bytesOf(const fs::path& file) {
    std::vector<uint8_t> bytes;
    if (!io::readWholeFile(file.string(), bytes)) bytes.clear();
    return bytes;
}

// True when the file carries the MakerNoteSafety entry every repair adds.
bool isRepaired(const fs::path& file) {
    const auto bytes = bytesOf(file);
    // The entry as it lies in a little-endian file: tag 0xC635, type 3 (SHORT), count 1, value 1.
    // The last two bytes of the 12-byte entry are padding and are left out.
    const uint8_t entry[] = {0x35, 0xC6, 3, 0, 1, 0, 0, 0, 1, 0};
    // Only the first 4096 bytes are searched, so pixel data further on cannot match by chance. The
    // minimum keeps the end inside a short file; with no bytes the search finds nothing and the
    // answer is false.
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 4096));
    return std::search(bytes.begin(), end, entry, entry + 10) != end;
}

class RepairRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The bytes are built once for the suite, and SetUp writes them out anew so that no test
        // sees a file another one repaired.
        camera = std::make_unique<std::vector<uint8_t>>(fixtures::cameraDngBytes(fixtures::makeCameraDng()));
    }
    static void TearDownTestSuite() { camera.reset(); }

    void SetUp() override { ASSERT_TRUE(testsupport::writeBytes(input(), *camera)); }
    RunResult run(const std::vector<std::string>& args) { return testsupport::runProgram(programDir.path(), args); }
    fs::path input() const { return photos / "L1000001.DNG"; }

    static std::unique_ptr<std::vector<uint8_t>> camera;
    // The databases are looked for in the program's folder. It is kept apart from photos so that
    // they do not count among the files there.
    TempDir programDir;
    TempDir photos;
};

std::unique_ptr<std::vector<uint8_t>> RepairRun::camera;

TEST_F(RepairRun, ACameraDngIsSkippedWithoutRefresh) {
    const RunResult r = run({"-i", photos.dir()});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, std::string(kProgress) + "File L1000001.DNG already exists!\n" +
                         "That DNG is the input itself: -r repairs it in place, -o FOLDER writes the repaired copy "
                         "there.\n" +
                         kSkippedLine);
    EXPECT_EQ(bytesOf(input()), *camera);
}

TEST_F(RepairRun, RefreshRepairsInPlace) {
    const RunResult r = run({"-i", photos.dir(), "-r"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, std::string(kProgress) + kRepairedLine);
    EXPECT_TRUE(isRepaired(input()));
    // A default-made iterator is the end, so the distance is the number of entries in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(photos.path()), fs::directory_iterator()), 1)
        << "no temporary file left beside it";
}

TEST_F(RepairRun, AnOutputFolderGetsTheRepairedFileAndTheInputStays) {
    TempDir out;
    // The section name is the lens code that the run prints below. The file has to exist before
    // the program starts.
    testsupport::writeText(programDir / "lensdb.ini",
                           "[001011]\nMaker=Leica Camera AG\nModel=Summicron-M 50mm f/2\nFocalLength=50\n"
                           "Aperture=2\nAperture=2.8\nAperture=4\nAperture=5.6\n");
    const RunResult r = run({"-i", photos.dir(), "-o", out.dir(), "-l", "-v"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, std::string(kProgress) +
                         "Reading DNG Image...Done\nLens code 001011: Leica Camera AG Summicron-M 50mm f/2.\n"
                         "Writing DNG header...Done!\nWriting image data...Done!\n" +
                         kRepairedLine);
    EXPECT_EQ(bytesOf(input()), *camera);
    const auto repaired = bytesOf(out / "L1000001.DNG");
    // This must stop the test when there is no output file, since begin() + 4096 below would then
    // lie outside an empty vector.
    ASSERT_TRUE(isRepaired(out / "L1000001.DNG"));
    const std::string model = "Summicron-M 50mm f/2";
    EXPECT_NE(std::search(repaired.begin(), repaired.begin() + 4096, model.begin(), model.end()),
              repaired.begin() + 4096);
}

TEST_F(RepairRun, ErrorsArePrintedTwiceAndTheRunGoesOn) {
    TempDir out;
    // A DNG named with -i that is no M8 file.
    fixtures::CameraDngValues other;
    other.model = "M9 Digital Camera";
    // The photos folder also holds the file from SetUp. Naming this one with -i keeps the run to a
    // single image.
    ASSERT_TRUE(fixtures::writeCameraDng(photos / "L1000002.DNG", other));
    RunResult r = run({"-i", (photos / "L1000002.DNG").string(), "-o", out.dir()});
    // The exit status is the number of the error.
    EXPECT_EQ(r.exitStatus, 19);
    EXPECT_EQ(r.out,
              "\nImage: L1000002.DNG\n\n"
              "L1000002.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n"
              "Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n" + std::string(kFailedLine));
    EXPECT_TRUE(fs::is_empty(out.path()));

    // A damaged camera-size DNG in a folder, repaired in place: refused, kept.
    fixtures::CameraDng withoutMakerNote = fixtures::makeCameraDng();
    // Tag 37500 is the MakerNote.
    ASSERT_TRUE(fixtures::removeEntry(withoutMakerNote.exif, 37500));
    const auto damaged = fixtures::cameraDngBytes(withoutMakerNote);
    // Dropping the entry must not change the length, or this would no longer be the camera-size
    // file the case is about.
    ASSERT_EQ(damaged.size(), fixtures::kCameraDngSize);
    ASSERT_TRUE(testsupport::writeBytes(input(), damaged));
    // The folder is scanned this time, so the other camera's file has to go or it would add its
    // own lines to the output.
    fs::remove(photos / "L1000002.DNG");
    r = run({"-i", photos.dir(), "-r"});
    EXPECT_EQ(r.exitStatus, 17);
    EXPECT_EQ(r.out, std::string(kProgress) + "L1000001.DNG: Error #0017: Damaged DNG file.\n" +
                         "Error #0017: Damaged DNG file.\n" + kFailedLine);
    EXPECT_EQ(bytesOf(input()), damaged);
}

TEST_F(RepairRun, AFailedWriteIsOneLineWithItsNameAndTheInputStays) {
    AMBERTIDE_SKIP_ON_WINDOWS("expects the POSIX system's words for the failure; Windows words it its own way");
    TempDir out;
    fs::create_directory(out / "L1000001.DNG");  // the name is taken by a folder
    // With a file inside, the folder cannot be cleared away by a plain remove of its name either.
    testsupport::writeText(out / "L1000001.DNG" / "keep", "x");
    // -r asks to overwrite, so the taken name leads to a failing write and not to the skip
    // message.
    const RunResult r = run({"-i", photos.dir(), "-o", out.dir(), "-r"});
    EXPECT_EQ(r.exitStatus, 20);
    EXPECT_EQ(r.out, std::string(kProgress) + "L1000001.DNG: Error #0020: Unable to write DNG file: " + out.dir() +
                         "L1000001.DNG: Is a directory.\n" + kFailedLine);
    EXPECT_EQ(bytesOf(input()), *camera);
    // The folder itself is the one entry; no partly written file stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

TEST_F(RepairRun, DarkFieldCreationIsRefusedForADng) {
    TempDir out;
    const RunResult r = run({"-i", photos.dir(), "-o", out.dir(), "-sd"});
    // The DNG is repaired all the same, but the calibration asked for did not happen.
    EXPECT_EQ(r.exitStatus, 18);
    // The order shows the steps: pixel lines first, then the refused estimation, then the dark
    // field values. Error 18 is printed once and without the file's name, as the image itself does
    // not fail.
    EXPECT_EQ(r.out, std::string(kProgress) + "No pixel lines listed for camera No." +
                         std::to_string(fixtures::kDngSerialNumber) + ".\n" + "Error #0018: Darkfield estimation not possible from DNG file.\n" +
                         "No dark field correction values available for camera No." +
                         std::to_string(fixtures::kDngSerialNumber) + ".\n" +
                         "\nDone: 1 repaired, calibration refused.\n");
    EXPECT_TRUE(isRepaired(out / "L1000001.DNG"));
    EXPECT_FALSE(fs::exists(programDir / "sensdb.ini")) << "no dark field values are made";
}

}  // namespace
