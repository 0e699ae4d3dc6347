#include "io/FileIO.h"

#include <gtest/gtest.h>

#ifdef _WIN32
// These tests play the other processes with fork, /proc and flock; on
// Windows the writer's own tests take their place (FileSystemWindowsTest.cpp).
TEST(AtomicFileWriter, NeedsPosixMachinery) {
    GTEST_SKIP() << "plays other processes with fork, /proc and flock; on Windows WindowsAtomicWrite.* test the writer";
}
#else

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {
fs::path freshDir() {
    std::string t = (fs::temp_directory_path() / "ambertide-io-XXXXXX").string();
    return fs::path(mkdtemp(t.data()));
}
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
size_t entries(const fs::path& d) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}
}  // namespace

TEST(AtomicFileWriter, ReplacesTheTargetOnlyOnCommit) {
    fs::path dir = freshDir();
    fs::path target = dir / "out.bin";
    std::ofstream(target) << "old content";
    {
        io::AtomicFileWriter w(target.string());
        ASSERT_TRUE(w.open());
        w.write("new", 3);
        EXPECT_EQ(slurp(target), "old content");  // still the old file while writing
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(entries(dir), 1u);  // no temporary left behind
    fs::remove_all(dir);
}

TEST(AtomicFileWriter, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
    fs::path dir = freshDir();
    fs::path target = dir / "sensdb.ini";
    std::ofstream(target) << "[1]\nLine = 5\n";
    {
        io::AtomicFileWriter w(target.string());
        ASSERT_TRUE(w.open());
        w.write("half", 4);
    }  // destroyed without commit, as after a failure
    EXPECT_EQ(slurp(target), "[1]\nLine = 5\n");
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

TEST(AtomicFileWriter, MissingFolderFailsCleanly) {
    fs::path dir = freshDir();
    io::AtomicFileWriter w((dir / "nowhere" / "x.DNG").string());
    EXPECT_FALSE(w.open());
    EXPECT_FALSE(w.write("x", 1));
    EXPECT_FALSE(w.commit());
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    fs::remove_all(dir);
}

TEST(FileIO, ReadsWholeFilesAndRanges) {
    fs::path dir = freshDir();
    std::ofstream(dir / "f", std::ios::binary) << "0123456789";
    EXPECT_EQ(io::fileLength((dir / "f").string()).value_or(0), 10u);
    EXPECT_FALSE(io::fileLength((dir / "missing").string()).has_value());
    EXPECT_FALSE(io::fileLength(dir.string()).has_value());  // a folder is no file
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(io::fileLength((dir / "pipe").string()).has_value());  // and a pipe is not read (nor waited for)
    std::vector<uint8_t> all;
    ASSERT_TRUE(io::readWholeFile((dir / "f").string(), all));
    EXPECT_EQ(std::string(all.begin(), all.end()), "0123456789");
    io::InputFile in;
    ASSERT_TRUE(in.open((dir / "f").string()));
    char buf[8] = {};
    EXPECT_EQ(in.readAt(7, buf, 8), 3u);  // short read at the end
    EXPECT_EQ(std::string(buf, 3), "789");
    fs::remove_all(dir);
}

namespace {

// The id of a process that has ended.
long endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

}  // namespace

TEST(AtomicFileWriter, WhileWritingNoFileAScanTakesIsThere) {
    fs::path dir = freshDir();
    io::AtomicFileWriter w((dir / "L1000001.DNG").string());
    ASSERT_TRUE(w.open());
    w.write("data", 4);
    // Nothing at all (a file without a name), or one hidden temporary name.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.rfind(".L1000001.DNG.ambertide-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    }
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(entries(dir), 1u);
    fs::remove_all(dir);
}

// Sets the file's modification time back by seconds.
void age(const fs::path& file, int64_t seconds) {
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(seconds));
}

// The targets the program writes: DNG files and its sensor database.
bool isOwnTarget(const std::string& name) {
    return name == "sensdb.ini" || (name.size() > 4 && name.compare(name.size() - 4, 4, ".DNG") == 0);
}

TEST(AtomicFileWriter, OnlyAbandonedTemporaryFilesOfTheProgramsOwnNamesAreRemoved) {
    fs::path dir = freshDir();
    const std::string ended = std::to_string(endedProcess()), running = std::to_string(::getpid());
    // A run killed while it asked the folder about a DNG's name or a
    // folder's leaves its empty file, whatever the name asked.
    const std::vector<std::string> removed{".L1000001.DNG.ambertide-" + ended + "-a1B2c3",
                                           ".ambertide-" + ended + "-names-100LEICA.",
                                           ".ambertide-" + ended + "-names-L1000016.DNG",
                                           ".sensdb.ini.ambertide-" + ended + "-XyZ789"};
    std::vector<std::string> kept{
        ".L1000002.DNG.ambertide-" + running + "-a1B2c3",  // its run still goes on
        "L1000003.DNG.ambertide-" + ended + "-a1B2c3",     // not hidden: not a name the writer gives
        ".L1000004.DNG.ambertide-" + ended + "-a1B2",      // suffix too short
        ".L1000005.DNG.ambertide--a1B2c3",                 // no process id
        ".L1000006.DNG.partial-" + ended + "-a1B2c3",
        "L1000007.DNG",
        // Names of other programs' files, or characters the writer never uses.
        ".notes.txt.ambertide-" + ended + "-abcdef",
        ".bashrc.ambertide-" + ended + "-backup",
        ".x.ambertide-" + ended + "-!!!!!!",
        ".L1000009.DNG.ambertide-0" + ended + "-a1B2c3",
        ".L1000010.dng.ambertide-" + ended + "-a1B2c3",
        ".L1000011.DNG.ambertide-" + ended + "-a1B2c3.bak",
        ".sensdb.ini.ambertide-" + ended + "-a1B2c",
        ".L1000012.DNG.ambertide-" + ended + "-a1B2c3-",
        ".ambertide-" + running + "-names-L1000017.DNG",  // its run still asks
        ".ambertide-" + ended + "-names-",                 // no name asked
        ".ambertide-0" + ended + "-names-L1000018.DNG",
        ".ambertide-" + ended + "-name-L1000019.DNG",
        "ambertide-" + ended + "-names-L1000020.DNG"};
    for (const auto& name : removed) std::ofstream(dir / name) << "x";
    for (const auto& name : kept) std::ofstream(dir / name) << "x";
    // A folder, and a link to a file, of a temporary file's name.
    fs::create_directory(dir / (".L1000013.DNG.ambertide-" + ended + "-a1B2c3"));
    std::ofstream(dir / "linked") << "x";
    fs::create_symlink(dir / "linked", dir / (".L1000014.DNG.ambertide-" + ended + "-a1B2c3"));
    kept.push_back("linked");
    // Another user's file.
    const std::string foreign = ".L1000015.DNG.ambertide-" + ended + "-a1B2c3";
    std::ofstream(dir / foreign) << "x";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / foreign).c_str(), 65534, 65534), 0);
        kept.push_back(foreign);
    } else {
        fs::remove(dir / foreign);  // only root can give a file away
    }
    for (const auto& entry : fs::directory_iterator(dir)) age(entry.path(), 2 * io::kLeftoverMinimumAgeSeconds);

    auto gone = io::removeLeftoverTemporaries(dir.string() + "/", isOwnTarget);
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, removed);
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(entries(dir), kept.size() + 2);
    fs::remove_all(dir);
}

// This machine's disk keeps every spelling apart, and asking it leaves
// nothing behind; a folder that is missing is made to be asked.
TEST(AtomicFileWriter, TheFolderIsAskedWhetherItTakesTwoNamesForOne) {
    fs::path dir = freshDir();
    const std::string folder = (dir / "out" / "DCIM").string() + "/";
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"L1000001.DNG", "l1000001.dng"}, {"100LEICA.", "100LEICA"}, {"E\xCC\x81t\xC3\xA9", "\xC3\x89t\xC3\xA9"}})
        EXPECT_EQ(io::takenForOneEntry(folder, a, b), std::optional<bool>(false)) << a;
    EXPECT_EQ(entries(dir / "out" / "DCIM"), 0u);
    fs::remove_all(dir);
}

TEST(AtomicFileWriter, ATemporaryFileThatALiveRunMayHoldStays) {
    // A writer on another machine (or in another container) has a process id
    // that means nothing here; its lock and the file's age still show it.
    fs::path dir = freshDir();
    const std::string ended = std::to_string(endedProcess());
    const fs::path fresh = dir / (".L1000001.DNG.ambertide-" + ended + "-a1B2c3");
    const fs::path locked = dir / (".L1000002.DNG.ambertide-" + ended + "-a1B2c3");
    const fs::path oldEnough = dir / (".L1000003.DNG.ambertide-" + ended + "-a1B2c3");
    for (const fs::path& file : {fresh, locked, oldEnough}) std::ofstream(file) << "x";
    age(fresh, io::kLeftoverMinimumAgeSeconds - 60);
    age(locked, 2 * io::kLeftoverMinimumAgeSeconds);
    age(oldEnough, io::kLeftoverMinimumAgeSeconds + 60);
    io::OpenFile writer;  // as the writer holds it
    ASSERT_TRUE(writer.openForLocking(locked.string()));
    ASSERT_TRUE(writer.tryLock());

    EXPECT_EQ(io::removeLeftoverTemporaries(dir.string() + "/", isOwnTarget),
              std::vector<std::string>{oldEnough.filename().string()});
    EXPECT_TRUE(fs::exists(fresh)) << "changed within the hour";
    EXPECT_TRUE(fs::exists(locked)) << "its writer holds the lock";
    (void)writer.close();
    EXPECT_EQ(io::removeLeftoverTemporaries(dir.string() + "/", isOwnTarget),
              std::vector<std::string>{locked.filename().string()})
        << "once the writer is gone";
    fs::remove_all(dir);
}

TEST(AtomicFileWriter, TheWriterLocksItsTemporaryFileWhileItWrites) {
    fs::path dir = freshDir();
    io::AtomicFileWriter w((dir / "L1000001.DNG").string());
    ASSERT_TRUE(w.open());
    w.write("data", 4);
    // The temporary file, named or not, is open in this process: opened anew
    // through /proc, as a clean-up would open it by its name, it is locked.
    int seen = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string points = fs::read_symlink(entry.path(), ec).string();
        if (ec || points.rfind(dir.string() + "/", 0) != 0) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << points;
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << points;
        ::close(fd);
        ++seen;
    }
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(w.commit());
    fs::remove_all(dir);
}

TEST(ExclusiveLock, RunsTakeTurnsAndNoLockFileStays) {
    fs::path dir = freshDir();
    const std::string lockPath = (dir / ".db.lock").string();
    io::ExclusiveLock first;
    ASSERT_TRUE(first.acquire(lockPath));
    std::atomic<bool> secondHolds{false};
    std::thread second([&] {
        io::ExclusiveLock lock;
        EXPECT_TRUE(lock.acquire(lockPath));
        secondHolds = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(secondHolds) << "waits while the first holds it";
    first.release();
    second.join();
    EXPECT_TRUE(secondHolds);
    EXPECT_EQ(entries(dir), 0u) << "the lock file goes with the last holder";
    EXPECT_FALSE(io::ExclusiveLock().acquire((dir / "missing" / ".db.lock").string()));
    fs::remove_all(dir);
}

#endif  // _WIN32
