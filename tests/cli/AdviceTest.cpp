// What the program says when something keeps it from what was asked, and
// how it ends when it is asked to stop, through the built program: the
// advice after a camera DNG that is its own output and after a card that
// cannot be written (once a run, the same at any -j), the closing line of
// corrections asked for but not made, and a run ended by SIGINT or SIGTERM
// part-way through a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"
#include "io/FileIO.h"
#include "support/TestSupport.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

const std::string kItself =
    "That DNG is the input itself: -r repairs it in place, -o FOLDER writes the repaired copy there.\n";

using clitest::bytesOf;

// The names in folder that a writer of the program uses while it writes.
std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".ambertide-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Two camera DNGs in their own folder, without -r: both are skipped, and the
// advice follows the first only.
TEST(Advice, ACameraDngThatIsItsOwnOutputIsNamedOnce) {
    TempDir programDir, photos;
    const auto camera = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    for (const char* name : {"L1000001.DNG", "L1000002.DNG"})
        ASSERT_TRUE(testsupport::writeBytes(photos / name, camera));
    const std::string expected = "\nImage 1 of 2: L1000001.DNG\n\nFile L1000001.DNG already exists!\n" + kItself +
                                 "\nImage 2 of 2: L1000002.DNG\n\nFile L1000002.DNG already exists!\n"
                                 "\nDone: 2 skipped (DNG exists, use -r to overwrite).\n";
    for (const char* workers : {"1", "8"}) {
        SCOPED_TRACE(workers);
        const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-j", workers});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, expected);
    }
    // Into another folder that holds its DNG already, the existing file is
    // no input: there is nothing to advise.
    TempDir out;
    clitest::makeFile(out / "L1000001.DNG");
    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir() + "L1000001", "-o", out.dir()});
    EXPECT_EQ(r.out, "\nImage: L1000001.DNG\n\nFile L1000001.DNG already exists!\n"
                     "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n");
    EXPECT_EQ(bytesOf(photos / "L1000001.DNG"), camera);
}

// Corrections asked for without a database: error 14, the DNG written
// without them, and a closing line that says so. A camera whose entry lists
// no pixel lines is told, as one without dark field values is.
TEST(Advice, SensorCorrectionsThatWereNotMadeAreSaid) {
    TempDir programDir, photos;
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", {}));
    RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-s"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("Error #0014: No Sensor database found.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDone: 1 converted without sensor corrections.\n"), std::string::npos) << r.out;

    testsupport::writeText(programDir / "sensdb.ini", "[3106012]\nLevelCorrection = 1.0\n");
    for (const char* option : {"-s", "-st"}) {
        SCOPED_TRACE(option);
        r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), option, "-r"});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, "\nImage: L1000001.RAW\n\nNo pixel lines listed for camera No.3106012.\n"
                         "\nDone: 1 converted.\n");
    }
}

#ifdef _WIN32
TEST(Advice, ReadOnlyCardNeedsPosixMachinery) { GTEST_SKIP() << "mounts a read-only tmpfs, which Windows does not have"; }
TEST(StoppedRun, NeedsPosixMachinery) {
    GTEST_SKIP() << "sends SIGINT and SIGTERM; Windows' console events cannot be sent to a program under Wine";
}
#else

// A tmpfs holding three pairs, then mounted read-only: a card whose
// write-protect switch is on.
class ReadOnlyCard {
public:
    ReadOnlyCard() {
        if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=64m") != 0) {
            why_ = std::strerror(errno);
            return;
        }
        mounted_ = true;
        for (const char* name : {"L1000001", "L1000002", "L1000003"})
            if (!fixtures::writePair(folder_.path(), name, {})) why_ = "the pairs could not be written";
        if (::mount(nullptr, folder_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            why_ = std::strerror(errno);
    }
    ~ReadOnlyCard() {
        if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    ReadOnlyCard(const ReadOnlyCard&) = delete;
    ReadOnlyCard& operator=(const ReadOnlyCard&) = delete;

    [[nodiscard]] bool ready() const { return mounted_ && why_.empty(); }
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] std::string dir() const { return folder_.dir(); }

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string why_;
};

TEST(Advice, ACardThatCannotBeWrittenAsksForAnOutputFolderOnce) {
    const ReadOnlyCard card;
    if (!card.ready()) GTEST_SKIP() << "cannot mount a read-only tmpfs here (" << card.why() << "); run as root";
    TempDir programDir;
    std::string expected;
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "L100000" + std::to_string(n);
        expected += "\nImage " + std::to_string(n) + " of 3: " + name + ".RAW\n\n" + name +
                    ".DNG: Error #0020: Unable to write DNG file: " + card.dir() + name +
                    ".DNG: Read-only file system.\n";
        if (n == 1) expected += "The folder cannot be written: give an output folder with -o.\n";
    }
    expected += "\nDone: 3 failed.\n";
    for (const char* workers : {"1", "8"}) {
        SCOPED_TRACE(workers);
        const RunResult r = testsupport::runProgram(programDir.path(), {"-i", card.dir(), "-j", workers});
        EXPECT_EQ(r.exitStatus, 20);
        EXPECT_EQ(r.out, expected);
    }
    // With -o the photographer chose the folder: the error is all there is.
    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", card.dir() + "L1000001", "-o", card.dir()});
    EXPECT_EQ(r.exitStatus, 20);
    EXPECT_EQ(r.out.find("give an output folder"), std::string::npos) << r.out;
    // Given one that can be written, the card's pictures are converted.
    TempDir out;
    EXPECT_EQ(testsupport::runProgram(programDir.path(), {"-i", card.dir(), "-o", out.dir()}).exitStatus, 0);
    EXPECT_TRUE(fs::exists(out / "L1000003.DNG"));
}

using clitest::startProgram;


// Waits until the file holds text, for at most a minute.
bool waitForText(const fs::path& file, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
        if (testsupport::readText(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The exit status of a process that ended, or -1.
int exitStatusOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) ADD_FAILURE() << "ended by signal " << WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of pairs, written once for the suite, and the DNG each one gives.
class StoppedRun : public testing::Test {
protected:
    static constexpr int kPairs = 16;
    static void SetUpTestSuite() {
        photos = new TempDir();
        for (int n = 1; n <= kPairs; ++n) {
            const std::string name = "L10000" + std::string(n < 10 ? "0" : "") + std::to_string(n);
            ASSERT_TRUE(fixtures::writePair(photos->path(), name, {}));
        }
        // The pairs are alike, and so are their DNG files.
        TempDir programDir, out;
        ASSERT_EQ(testsupport::runProgram(programDir.path(), {"-i", photos->dir() + "L1000001", "-o", out.dir()})
                      .exitStatus,
                  0);
        reference = new std::vector<uint8_t>(bytesOf(out / "L1000001.DNG"));
    }
    static void TearDownTestSuite() {
        delete photos;
        delete reference;
    }
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(photos->path()))
            if (entry.path().extension() == ".DNG") fs::remove(entry.path());
    }
    // Every DNG written is whole, and nothing half-written is left.
    static size_t checkDngFiles() {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(photos->path())) {
            if (entry.path().extension() != ".DNG") continue;
            ++count;
            EXPECT_TRUE(bytesOf(entry.path()) == *reference) << entry.path();
        }
        EXPECT_EQ(temporariesIn(photos->path()), std::vector<std::string>{});
        return count;
    }

    static TempDir* photos;
    static std::vector<uint8_t>* reference;
    TempDir programDir;
    TempDir logs;
};

TempDir* StoppedRun::photos = nullptr;
std::vector<uint8_t>* StoppedRun::reference = nullptr;

// The signal comes once the first image is printed: the run ends with its
// closing line, the images done and those left adding up to the folder.
TEST_F(StoppedRun, EndsWithTheClosingLineAndTheImagesLeft) {
    const struct {
        int signal;
        const char* workers;
        int status;
    } cases[] = {{SIGINT, "1", 130}, {SIGTERM, "1", 143}, {SIGINT, "8", 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", -j " + c.workers);
        SetUp();
        const fs::path log = logs / ("out-" + std::to_string(c.signal) + "-" + c.workers + ".txt");
        const pid_t pid = startProgram(programDir.path(), {"-i", photos->dir(), "-j", c.workers}, {}, log);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitForText(log, "\nImage 1 of 16"));
        ::kill(pid, c.signal);
        EXPECT_EQ(exitStatusOf(pid), c.status);
        const std::string out = testsupport::readText(log);
        const size_t converted = checkDngFiles();
        ASSERT_LT(converted, size_t(kPairs)) << "the run ended before the signal came:\n" << out;
        const size_t left = kPairs - converted;
        EXPECT_NE(out.find("\nDone: " + std::to_string(converted) + " converted, interrupted (" +
                           std::to_string(left) + (left == 1 ? " image" : " images") +
                           " left; run again to go on).\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        // Run again, it goes on: the images done are skipped, the others converted.
        const RunResult again = testsupport::runProgram(programDir.path(), {"-i", photos->dir()});
        EXPECT_EQ(again.exitStatus, 0);
        EXPECT_NE(again.out.find("\nDone: " + std::to_string(left) + " converted, " + std::to_string(converted) +
                                 " skipped (DNG exists, use -r to overwrite).\n"),
                  std::string::npos)
            << again.out;
        EXPECT_EQ(checkDngFiles(), size_t(kPairs));
    }
}

// A second Ctrl-C ends the run at once, even while it waits: here a
// calibration waits for the lock of sensdb.ini that another run holds.
TEST_F(StoppedRun, ASecondInterruptEndsAtOnce) {
    TempDir dark;
    fixtures::PairSpec darkFrame;
    darkFrame.raw.image = [](int, int) { return uint16_t(30); };
    ASSERT_TRUE(fixtures::writePair(dark.path(), "L1000099", darkFrame));
    fs::create_directories(programDir / "config" / "ambertide");
    const fs::path database = programDir / "config" / "ambertide" / "sensdb.ini";
    testsupport::writeText(database, "[7]\nLevelCorrection = 1.0\n");
    io::OpenFile lock;
    ASSERT_TRUE(lock.openForLocking((programDir / "config" / "ambertide" / ".sensdb.ini.lock").string()));
    ASSERT_TRUE(lock.lock());

    const fs::path log = logs / "out.txt";
    const pid_t pid = startProgram(programDir.path(), {"-i", dark.dir() + "L1000099", "-sd"}, {}, log);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The first request waits for the step to end; the run is still there.
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << testsupport::readText(log);
    ::kill(pid, SIGINT);
    EXPECT_EQ(exitStatusOf(pid), 130);
    EXPECT_EQ(testsupport::readText(database), "[7]\nLevelCorrection = 1.0\n");
    EXPECT_EQ(temporariesIn(dark.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dark / "L1000099.DNG"));
}

#endif

}  // namespace
