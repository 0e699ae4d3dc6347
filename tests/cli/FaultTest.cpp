// Faults of the machine, through the built program: a file system that is
// full while a DNG or sensdb.ini is written, and a repair in place killed at
// any moment. Users keep their only copies in these folders, so whatever
// happens, every input stays as it was and no half-written file remains under
// a name that a later run would take for an image.
//
// The full file systems are small tmpfs mounts; where this process may not
// mount (not root, no permission in a container) those tests are skipped.
#include <gtest/gtest.h>

#ifdef _WIN32
// Each group needs machinery that only POSIX systems have; on Windows the
// program's own tests of a refused and an ended write take their place
// (ProgramRunWindowsTest.cpp).
TEST(FullFileSystem, NeedsPosixMachinery) { GTEST_SKIP() << "needs tmpfs mounts, which Windows does not have"; }
TEST(KilledRepair, NeedsPosixMachinery) {
    GTEST_SKIP() << "kills with fork and SIGKILL; on Windows WindowsProgram.AnEndedWrite... ends a run while it writes";
}
TEST(LargeJpg, NeedsPosixMachinery) { GTEST_SKIP() << "limits the address space with ulimit, which Windows does not have"; }
#else

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CliTestSupport.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"
#include "support/TestSupport.h"
#include "io/FileIO.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

using clitest::bytesOf;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tmpfs of the given size mounted on a fresh folder, unmounted with the object.
class SmallFileSystem {
public:
    explicit SmallFileSystem(size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] const fs::path& path() const { return folder_.path(); }
    [[nodiscard]] std::string dir() const { return folder_.dir(); }

    // Takes every free byte with one file, so that the next write fails.
    void fill() const {
        const int fd = ::open((folder_.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string why_;
};

#define SKIP_UNLESS_MOUNTED(fileSystem)                                                                   \
    if (!(fileSystem).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << (fileSystem).why()   \
                                              << "); run as root to test a full file system"

void writeText(const fs::path& file, const std::string& text) {
    ASSERT_TRUE(testsupport::writeBytes(file, std::vector<uint8_t>(text.begin(), text.end())));
}

TEST(FullFileSystem, AConversionPrintsError20AndLeavesNothingBehind) {
    SmallFileSystem out(1 << 20);
    SKIP_UNLESS_MOUNTED(out);
    TempDir programDir, photos;
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", {}));
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000002", {}));
    const auto rawBefore = bytesOf(photos / "L1000001.RAW"), jpgBefore = bytesOf(photos / "L1000001.JPG");

    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-o", out.dir(), "-v"});
    EXPECT_EQ(r.exitStatus, 20) << r.out;
    // Both images are tried; each one's failure is its own line.
    EXPECT_NE(r.out.find("Image 2 of 2"), std::string::npos) << r.out;
    // With -v the error starts a line of its own, not the end of the step's line.
    // The system's reason closes the line.
    EXPECT_NE(r.out.find("\nL1000001.DNG: Error #0020: Unable to write DNG file: " + out.dir() +
                         "L1000001.DNG: No space left on device.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nL1000002.DNG: Error #0020: Unable to write DNG file: " + out.dir() +
                         "L1000002.DNG: No space left on device.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(namesIn(out.path()), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(bytesOf(photos / "L1000001.RAW"), rawBefore);
    EXPECT_EQ(bytesOf(photos / "L1000001.JPG"), jpgBefore);
    EXPECT_EQ(namesIn(photos.path()),
              (std::vector<std::string>{"L1000001.JPG", "L1000001.RAW", "L1000002.JPG", "L1000002.RAW"}));
}

TEST(FullFileSystem, WithImagesAtOnceEachDngIsThatOfOneAtATimeOrAbsent) {
    // Room for two of the four DNG files: images written at the same time
    // share the space, so which ones find it may differ from -j 1, but each
    // DNG is whole and the same as with -j 1, and each other image is error 20
    // and leaves nothing.
    SmallFileSystem out(45 << 20);
    SKIP_UNLESS_MOUNTED(out);
    TempDir programDir, photos, reference;
    const std::vector<std::string> names{"L1000001", "L1000002", "L1000003", "L1000004"};
    for (const std::string& name : names) ASSERT_TRUE(fixtures::writePair(photos.path(), name, {}));
    const RunResult one = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-o", reference.dir(), "-j", "1"});
    ASSERT_EQ(one.exitStatus, 0) << one.out;

    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-o", out.dir(), "-j", "4"});
    EXPECT_EQ(r.exitStatus, 20) << r.out;
    size_t written = 0, lastImage = 0;
    for (const std::string& name : names) {
        const fs::path dng = out.path() / (name + ".DNG");
        const bool failed = r.out.find(name + ".DNG: Error #0020: ") != std::string::npos;
        EXPECT_NE(fs::exists(dng), failed) << name << "\n" << r.out;
        if (fs::exists(dng)) {
            EXPECT_EQ(bytesOf(dng), bytesOf(reference / (name + ".DNG"))) << name;
            ++written;
        }
        const size_t image = r.out.find(" of 4: " + name + ".RAW\n");
        EXPECT_NE(image, std::string::npos) << name << "\n" << r.out;
        EXPECT_GT(image, lastImage) << "the images' lines in listing order\n" << r.out;
        lastImage = image;
    }
    EXPECT_LE(written, 2u);
    for (const std::string& name : namesIn(out.path())) EXPECT_EQ(name.find(".ambertide-"), std::string::npos) << name;
}

TEST(FullFileSystem, ARepairPrintsError20AndLeavesNothingBehind) {
    SmallFileSystem out(1 << 20);
    SKIP_UNLESS_MOUNTED(out);
    TempDir programDir, photos;
    const auto camera = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    ASSERT_TRUE(testsupport::writeBytes(photos / "L1000001.DNG", camera));

    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-o", out.dir()});
    EXPECT_EQ(r.exitStatus, 20) << r.out;
    // One error line, with the DNG's name and the system's words.
    EXPECT_NE(r.out.find("\nL1000001.DNG: Error #0020: Unable to write DNG file: " + out.dir() +
                         "L1000001.DNG: No space left on device.\n\nDone: 1 failed.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(namesIn(out.path()), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(bytesOf(photos / "L1000001.DNG"), camera);
    EXPECT_EQ(namesIn(photos.path()), std::vector<std::string>{"L1000001.DNG"});
}

TEST(FullFileSystem, ACalibrationKeepsTheOldSensorDatabase) {
    // The program's own folder, where sensdb.ini lives, is the full one.
    SmallFileSystem programDir(256 << 10);
    SKIP_UNLESS_MOUNTED(programDir);
    TempDir photos;
    fixtures::PairSpec pair;
    pair.raw.image = [](int row, int col) { return static_cast<uint16_t>(20 + (row + col) % 3); };  // a dark frame
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", pair));
    const std::string database = "[42]\nLine = 100\nLine = 10\nLine = 100\nLine = 20\nLevelCorrection = 1.5\n";
    writeText(programDir.path() / "sensdb.ini", database);
    programDir.fill();

    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-sd"});
    EXPECT_NE(r.out.find("Error #0021"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::readText(programDir.path() / "sensdb.ini"), database);
    EXPECT_EQ(namesIn(programDir.path()), (std::vector<std::string>{"ambertide", "filler", "sensdb.ini"}));
}

// The id of a process that has ended, as a killed writer's is.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

using clitest::ageByTwoHours;
using clitest::isProgramTemporary;
using clitest::startProgram;

TEST(KilledRepair, LeavesTheOriginalOrTheRepairedFileAndNothingAScanTakes) {
    TempDir programDir, reference, photos;
    const auto camera = fixtures::cameraDngBytes(fixtures::makeCameraDng());
    ASSERT_TRUE(testsupport::writeBytes(reference / "L1000001.DNG", camera));
    const auto started = std::chrono::steady_clock::now();
    const RunResult whole = testsupport::runProgram(programDir.path(), {"-i", reference.dir(), "-r"});
    const auto duration = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.exitStatus, 0) << whole.out;
    const auto repaired = bytesOf(reference / "L1000001.DNG");
    ASSERT_NE(repaired, camera);

    // Kill moments spread evenly from the start to beyond the end of a whole run.
    const int trials = 40;
    int original = 0, complete = 0, leftovers = 0;
    for (int k = 0; k < trials; ++k) {
        const fs::path input = photos / "L1000001.DNG";
        ASSERT_TRUE(testsupport::writeBytes(input, camera));
        const pid_t pid = startProgram(programDir.path(), {"-i", photos.dir(), "-r"});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(duration * k / (trials - 8));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        const auto now = bytesOf(input);
        EXPECT_TRUE(now == camera || now == repaired) << "trial " << k << ": " << now.size() << " bytes";
        (now == camera ? original : complete) += 1;
        for (const std::string& name : namesIn(photos.path())) {
            if (name == "L1000001.DNG") continue;
            EXPECT_TRUE(isProgramTemporary(name)) << "trial " << k << " left " << name;
            ++leftovers;
        }
        // A later run over the folder removes what a killed run left once it
        // is old enough that no writer on another machine can still be at it
        // (a repaired file is no longer of the camera's size, so that run may
        // find no image at all).
        for (const std::string& name : namesIn(photos.path()))
            if (name != "L1000001.DNG") ageByTwoHours(photos / name);
        const RunResult later = testsupport::runProgram(programDir.path(), {"-i", photos.dir()});
        EXPECT_EQ(namesIn(photos.path()), std::vector<std::string>{"L1000001.DNG"}) << "trial " << k << "\n" << later.out;
    }
    std::printf("[          ] %d kills: %d original, %d repaired, %d leftover temporary files\n", trials, original,
                complete, leftovers);
}

TEST(KilledRepair, ALaterRunRemovesANamedLeftoverAndSaysSo) {
    // Where the file system has no files without names, a killed writer
    // leaves its hidden temporary file.
    TempDir programDir, photos;
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", {}));
    const pid_t ended = endedProcess();
    const std::string leftover = ".L1000001.DNG.ambertide-" + std::to_string(ended) + "-Ab12Cd";
    writeText(photos / leftover, "half a file");
    ageByTwoHours(photos / leftover);

    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir()});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Removed " + leftover + ", left by an interrupted run.\n", 0), 0u) << r.out;
    EXPECT_EQ(namesIn(photos.path()), (std::vector<std::string>{"L1000001.DNG", "L1000001.JPG", "L1000001.RAW"}));
}

TEST(KilledRepair, ATemporaryFileOfARunElsewhereStays) {
    // A run in another container or on another machine writes into the same
    // folder: its process id is unknown here, but it holds its file's lock,
    // and a file still being written is young.
    TempDir programDir, photos;
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", {}));
    const pid_t ended = endedProcess();
    const fs::path locked = photos / (".L1000002.DNG.ambertide-" + std::to_string(ended) + "-Ab12Cd");
    const fs::path young = photos / (".L1000003.DNG.ambertide-" + std::to_string(ended) + "-Ab12Cd");
    writeText(locked, "being written");
    ageByTwoHours(locked);
    writeText(young, "being written");
    const int writer = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir()});
    ::close(writer);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out.find("Removed"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(young));
}

TEST(KilledRepair, ACleanUpTakesOnlyTheTemporaryNamesOfWhatTheRunWrites) {
    // The output folder is swept for DNG files' temporary names, and with -sd
    // the database's folder for those of sensdb.ini; nothing else is touched.
    TempDir programDir, photos;
    fixtures::PairSpec dark;
    dark.raw.image = [](int row, int col) { return static_cast<uint16_t>(400 + (row + 3 * col) % 50); };
    ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", dark));
    const pid_t ended = endedProcess();
    const std::string process = std::to_string(ended);
    const std::vector<fs::path> kept{photos / (".notes.txt.ambertide-" + process + "-abcdef"),
                                     photos / (".bashrc.ambertide-" + process + "-backup"),
                                     photos / (".x.ambertide-" + process + "-!!!!!!"),
                                     photos / (".sensdb.ini.ambertide-" + process + "-abc123"),
                                     programDir / (".L1000001.DNG.ambertide-" + process + "-abc123"),
                                     programDir / (".notes.txt.ambertide-" + process + "-abcdef")};
    const std::vector<fs::path> removed{photos / (".L1000002.DNG.ambertide-" + process + "-abc123"),
                                        programDir / (".sensdb.ini.ambertide-" + process + "-abc123")};
    for (const auto* files : {&kept, &removed})
        for (const fs::path& file : *files) {
            writeText(file, "x");
            ageByTwoHours(file);
        }
    // A database beside the program, which this user may replace: -sd
    // writes it back there, so that folder is written to.
    writeText(programDir / "sensdb.ini", "");

    const RunResult r = testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-sd"});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file.filename() << "\n" << r.out;
    for (const fs::path& file : removed) {
        EXPECT_FALSE(fs::exists(file)) << file.filename();
        EXPECT_NE(r.out.find("Removed " + file.filename().string() + ", left by an interrupted run.\n"),
                  std::string::npos) << r.out;
    }
}

TEST(ConcurrentCalibrations, EightCamerasCalibratedAtOnceAllReachTheDatabase) {
    // Eight -sd runs at the same time, each on the dark frame of its own
    // camera, all writing the one sensdb.ini beside the program.
    TempDir programDir;
    constexpr int kRuns = 8;
    std::vector<std::unique_ptr<TempDir>> folders;
    for (int k = 0; k < kRuns; ++k) {
        folders.push_back(std::make_unique<TempDir>());
        fixtures::PairSpec dark;
        dark.raw.image = [](int row, int col) { return static_cast<uint16_t>(400 + (row + 3 * col) % 50); };
        dark.exif.makerNote.serialNumber = 4100000 + static_cast<uint32_t>(k);
        ASSERT_TRUE(fixtures::writePair(folders.back()->path(), "L1000001", dark));
    }
    // No user folder of the machine may take part; the database beside the
    // program may be replaced by this user, so every run writes it back.
    writeText(programDir / "sensdb.ini", "");
    ::setenv("XDG_CONFIG_HOME", (programDir / "config").c_str(), 1);
    std::vector<pid_t> runs;
    for (int k = 0; k < kRuns; ++k) runs.push_back(startProgram(programDir.path(), {"-i", folders[size_t(k)]->dir(), "-sd"}));
    ::unsetenv("XDG_CONFIG_HOME");
    for (pid_t pid : runs) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string database = testsupport::readText(programDir / "sensdb.ini");
    for (int k = 0; k < kRuns; ++k)
        EXPECT_NE(database.find("[" + std::to_string(4100000 + k) + "]"), std::string::npos) << "camera " << k;
    EXPECT_EQ(namesIn(programDir.path()), (std::vector<std::string>{"ambertide", "sensdb.ini"})) << "no lock file stays";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AMBERTIDE_SANITIZER_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AMBERTIDE_SANITIZER_SHADOW 1
#endif
#endif

TEST(LargeJpg, IsReadInBoundedMemoryAndTheOtherPairsAreConverted) {
#ifdef AMBERTIDE_SANITIZER_SHADOW
    GTEST_SKIP() << "The sanitizers' shadow memory needs more address space than the limit this test sets";
#endif
    TempDir photos;
    for (const char* name : {"L1000001", "L1000002", "L1000003"}) ASSERT_TRUE(fixtures::writePair(photos.path(), name, {}));
    // A JPG of 1.5 GB whose start and end are those of a camera JPEG: a
    // sparse file, so it costs no disk space.
    const fs::path large = photos / "L1000002.JPG";
    const int fd = ::open(large.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const off_t size = 1500000000;
    const uint8_t end[2] = {0xFF, 0xD9};
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, end, 2, size - 2), 2);
    ::close(fd);

    const RunResult r = testsupport::runCommand(
        {"bash", "-c", "ulimit -v 1000000; exec \"$0\" -i \"$1\"", testsupport::programPath(), photos.dir()});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Image 3 of 3: L1000003.RAW"), std::string::npos) << r.out;
    for (const char* name : {"L1000001.DNG", "L1000002.DNG", "L1000003.DNG"})
        EXPECT_TRUE(fs::exists(photos / name)) << name << "\n" << r.out;
}

}  // namespace

#endif  // _WIN32
