// A calibration's save of sensdb.ini through the built program, when
// something stands in its way: another calibration holding the database's
// lock, a database that would grow past what a run reads, a lock file or a
// folder that refuses. The database always stays as it was, and the message
// names the file its reason is true of.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(DatabaseSave, NeedsPosixMachinery) {
    GTEST_SKIP() << "holds the lock with flock and runs the program as another user (setpriv, lchown), which "
                    "Windows does not have";
}
#else

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "testdata/M8Pair.h"
#include "testdata/SensorDatabaseText.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::readText;
using testsupport::writeText;

namespace {

// The user the program runs as when the tests run as root, whom permissions
// would not keep out.
constexpr long kNobody = 65534;
bool runningAsRoot() { return ::geteuid() == 0; }

const std::string kCannotSave = "Error #0021: Unable to write sensor database sensdb.ini: ";

// A dark frame of the fixture's camera in photos/, and the program's folder,
// where sensdb.ini lies.
class DatabaseSave : public testing::Test {
protected:
    void SetUp() override {
        fixtures::PairSpec dark;
        dark.raw.image = [](int row, int col) { return static_cast<uint16_t>(20 + (row + col) % 3); };
        ASSERT_TRUE(fixtures::writePair(photos.path(), "L1000001", dark));
    }

    // -sd on the dark frame; as root, as user nobody, the files given to it
    // first except those in keptByRoot.
    RunResult calibrate(bool asAnotherUser = false, const std::vector<fs::path>& keptByRoot = {}) {
        if (!asAnotherUser || !runningAsRoot())
            return testsupport::runProgram(programDir.path(), {"-i", photos.dir(), "-sd"});
        for (const fs::path& root : {programDir.path(), photos.path()}) {
            EXPECT_EQ(::lchown(root.c_str(), kNobody, kNobody), 0) << root;
            for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
                EXPECT_EQ(::lchown(it->path().c_str(), kNobody, kNobody), 0) << it->path();
        }
        for (const fs::path& file : keptByRoot) EXPECT_EQ(::lchown(file.c_str(), 0, 0), 0) << file;
        return testsupport::runProgramAs(kNobody, programDir.path(), {"-i", photos.dir(), "-sd"});
    }

    std::string lockFile() const { return programDir.dir() + ".sensdb.ini.lock"; }
    std::string database() const { return programDir.dir() + "sensdb.ini"; }

    TempDir programDir, photos;
};

// Holds the database's lock, as another calibration would, for the time
// given or until it goes away.
class HeldLock {
public:
    HeldLock(const std::string& lockFile, std::chrono::milliseconds longest) {
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
        releaser_ = std::thread([this, longest] {
            std::unique_lock<std::mutex> lock(mutex_);
            ended_.wait_for(lock, longest, [this] { return ending_; });
            released_ = true;
            ::close(fd_);
        });
    }
    ~HeldLock() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        ended_.notify_one();
        releaser_.join();
    }

    // True once the lock was let go.
    [[nodiscard]] bool released() const { return released_; }

private:
    int fd_ = -1;
    std::atomic<bool> released_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool ending_ = false;
    std::thread releaser_;
};

// The time a save waits for the lock, for one run.
class LockWait {
public:
    explicit LockWait(const char* seconds) { ::setenv("AMBERTIDE_LOCK_WAIT", seconds, 1); }
    ~LockWait() { ::unsetenv("AMBERTIDE_LOCK_WAIT"); }
};

TEST_F(DatabaseSave, ACalibrationSaysItWaitsForTheLockAndGivesUpKeepingTheDatabase) {
    const std::string before = "[42]\nLevelCorrection = 1.500000\n";
    writeText(database(), before);
    // Held for longer than the run waits; never for good, so that a run
    // that waits without end only takes that long.
    const HeldLock held(lockFile(), std::chrono::seconds(8));
    const LockWait wait("0.5");
    const RunResult r = calibrate();
    EXPECT_NE(r.out.find(lockFile() + " is held by another calibration; waiting up to 0.5 seconds for it to finish.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(kCannotSave + lockFile() +
                         ": another calibration held it for 0.5 seconds; the database was left as it was.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitStatus, 21) << r.out;
    EXPECT_EQ(readText(database()), before);
}

TEST_F(DatabaseSave, ACalibrationThatWaitsSaysSoAtOnceAndSavesOnceTheLockIsFree) {
    writeText(database(), "[42]\nLevelCorrection = 1.500000\n");
    auto held = std::make_unique<HeldLock>(lockFile(), std::chrono::seconds(20));
    // The program's output read as it comes, while the lock is held.
    const fs::path link = programDir / "ambertide";
    fs::create_symlink(fs::absolute(testsupport::programPath()), link);
    const std::string command = "XDG_CONFIG_HOME='" + (programDir / "config").string() + "' '" + link.string() +
                                "' -i '" + photos.dir() + "' -sd";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    const std::string waiting =
        lockFile() + " is held by another calibration; waiting up to 60 seconds for it to finish.\n";
    std::string printed;
    char line[4096];
    while (printed.find(waiting) == std::string::npos && std::fgets(line, sizeof line, out) != nullptr) printed += line;
    EXPECT_NE(printed.find(waiting), std::string::npos) << printed;
    EXPECT_FALSE(held->released()) << "the line came only once the wait was over";
    held.reset();
    while (std::fgets(line, sizeof line, out) != nullptr) printed += line;
    const int status = ::pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("Sensor database saved to " + database() + ".\n"), std::string::npos) << printed;
    const std::string after = readText(database());
    EXPECT_EQ(after.find("[42]\nLevelCorrection = 1.500000\n"), 0u) << "the other camera stays";
    EXPECT_NE(after.find("[" + std::to_string(fixtures::kPairSerialNumber) + "]"), std::string::npos);
}

// A sensdb.ini that a run still reads, a little below the 64 MiB limit: a
// new camera's 3968 levels would take it past.
std::string databaseNearTheLimit() {
    const uint64_t limit = 64u << 20;
    const auto body = [](uint32_t camera) {
        return fixtures::sensorSection(camera, {}, fixtures::kRawWidth, [](int) { return "0.500000"; });
    };
    std::string text;
    for (uint32_t camera = 1; text.size() + body(camera).size() <= limit; ++camera) text += body(camera);
    return text;
}

TEST_F(DatabaseSave, ASaveThatWouldOutgrowWhatARunReadsIsRefused) {
    const std::string before = databaseNearTheLimit();
    writeText(database(), before);
    const RunResult r = calibrate();
    EXPECT_NE(r.out.find(kCannotSave + database() + ": it would grow to "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bytes, more than the 64 MiB a sensor database may have; it was left as it was.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitStatus, 21) << r.out;
    EXPECT_TRUE(readText(database()) == before) << "the old file stays";
}

TEST_F(DatabaseSave, ALockThatCannotBeTakenIsNamedWithTheTrueReason) {
    // A link where the lock file belongs: never followed.
    writeText(database(), "");
    fs::create_symlink("elsewhere", lockFile());
    RunResult r = calibrate();
    EXPECT_NE(r.out.find(kCannotSave + lockFile() + ": a link, which is never followed for a lock; remove it.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitStatus, 21);
    fs::remove(lockFile());

    if (runningAsRoot() && !testsupport::userCanRunProgram(kNobody))
        GTEST_SKIP() << "the unprivileged user cannot run the built program here";

    // A lock file left by another user, which this one may not open: the
    // user is told what to remove.
    writeText(lockFile(), "");
    fs::permissions(lockFile(), runningAsRoot() ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
    r = calibrate(true, {lockFile()});
    EXPECT_NE(r.out.find(kCannotSave + lockFile() +
                         ": Permission denied; if no calibration is running, it was left by an ended one: remove "
                         "it.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exitStatus, 21);
    EXPECT_EQ(readText(database()), "");
    fs::remove(lockFile());
    fs::remove(database());

    // The user's folder, where a first calibration goes, may not be written:
    // the folder is named, not a lock file that is not there.
    const fs::path userFolder = programDir / "config" / "ambertide";
    fs::create_directories(userFolder);
    fs::permissions(userFolder, fs::perms::owner_read | fs::perms::owner_exec);
    r = calibrate(true);
    EXPECT_NE(r.out.find(kCannotSave + userFolder.string() + "/: Permission denied.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitStatus, 21);
    fs::permissions(userFolder, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(userFolder / "sensdb.ini"));
}

}  // namespace

#endif
