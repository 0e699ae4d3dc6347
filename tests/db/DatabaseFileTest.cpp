// A database file as a new database uses it: read within its limit, saved
// under its lock by a rewrite of what the file holds at that moment.
#include "db/DatabaseFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/FileIO.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::readText;
using testsupport::writeText;

namespace {

// A database of its own, whose file may hold 64 bytes.
constexpr db::DatabaseKind kSmall{"small.ini", "small", 64, db::DatabaseKind::Use::Written};

// Both paths given are the same file, so a rewrite starts from what the last one saved. The file
// name is appended directly, so dir() has to end in a separator.
db::DatabaseFile fileIn(const TempDir& dir) {
    const std::string file = dir.dir() + kSmall.fileName;
    return db::DatabaseFile(kSmall, db::DatabasePlaces{file, file, {}});
}

// A rewrite that adds a line to what the file holds.
db::DatabaseFile::Rewrite adding(const std::string& line) {
    // The lambda holds its own copy of the line, so it stays valid after the argument is gone. For
    // an empty file the result is the line alone.
    return [line](const std::vector<uint8_t>& current) { return std::string(current.begin(), current.end()) + line; };
}

TEST(DatabaseFile, ARewriteStartsFromTheFileAsItIsAndNoSaveOutgrowsTheLimit) {
    TempDir dir;
    const db::DatabaseFile file = fileIn(dir);
    ASSERT_TRUE(file.rewrite(adding("a = 1\n")));
    writeText(dir / "small.ini", readText(dir / "small.ini") + "b = 2\n");  // another run's save
    // The line written in between survives only because the rewrite reads the file anew instead of
    // keeping what it saved itself.
    ASSERT_TRUE(file.rewrite(adding("c = 3\n")));
    EXPECT_EQ(readText(dir / "small.ini"), "a = 1\nb = 2\nc = 3\n");

    // The file holds three lines of 6 bytes, so 18 + 60 = 78 bytes would pass the limit of 64.
    const db::SaveResult refused = file.rewrite(adding(std::string(60, 'x')));
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.file, file.saveFile());
    EXPECT_NE(refused.reason.find("more than the 64 bytes a small database may have"), std::string::npos)
        << refused.reason;
    EXPECT_EQ(readText(dir / "small.ini"), "a = 1\nb = 2\nc = 3\n");

    // A file over the limit is not read, and so never replaced.
    writeText(dir / "small.ini", std::string(65, 'y'));
    std::vector<uint8_t> content;
    EXPECT_EQ(file.read(content), DatabaseLoad::TooLarge);
    // If a file too large to read counted as empty, these 6 bytes would fit the limit and replace
    // all 65 bytes of it.
    EXPECT_FALSE(file.rewrite(adding("d = 4\n")));
    EXPECT_EQ(readText(dir / "small.ini"), std::string(65, 'y'));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no lock file stays";
}

TEST(DatabaseFile, ASaveMakesItsFolder) {
    TempDir dir;
    const std::string file = dir.dir() + "user/ambertide/small.ini";
    // Neither folder exists yet, and the lock file belongs in the inner one, so both have to be
    // made before the lock can be taken.
    ASSERT_TRUE(db::DatabaseFile(kSmall, db::DatabasePlaces{file, file, {}}).rewrite(adding("a = 1\n")));
    EXPECT_EQ(readText(file), "a = 1\n");
}

TEST(DatabaseFile, AHeldLockIsToldOfWaitedForAndGivenUpOn) {
    TempDir dir;
    db::DatabaseFile file = fileIn(dir);
    const std::string lockFile = db::lockFileOf(file.saveFile());
    EXPECT_EQ(lockFile, dir.dir() + ".small.ini.lock");
    std::vector<std::string> told;
    const db::LockWaiting waiting = [&told](const std::string& lock, double seconds) {
        told.push_back(lock + " " + db::secondsText(seconds));
    };

    // The second holder lives in this same process, so the lock has to exclude other holders here
    // too, not just other processes.
    io::ExclusiveLock other;
    ASSERT_TRUE(other.acquire(lockFile));
    file.setLockWait(0.2);
    const db::SaveResult gaveUp = file.rewrite(adding("a = 1\n"), waiting);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(gaveUp.file, lockFile);
    EXPECT_EQ(gaveUp.reason, "another calibration held it for 0.2 seconds; the database was left as it was");
    // The callback ran once, with the whole wait allowed rather than the time left.
    EXPECT_EQ(told, std::vector<std::string>{lockFile + " 0.2 seconds"});
    EXPECT_FALSE(fs::exists(dir / "small.ini"));

    // Let go while the save waits: it saves.
    told.clear();
    // Far longer than the 300 ms the lock is still held, so a slow machine does not make the save
    // give up.
    file.setLockWait(30);
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.release();
    });
    const db::SaveResult saved = file.rewrite(adding("a = 1\n"), waiting);
    // The thread uses the lock object by reference and must be joined before either is destroyed.
    release.join();
    EXPECT_TRUE(saved) << saved.reason;
    EXPECT_EQ(told, std::vector<std::string>{lockFile + " 30 seconds"});
    EXPECT_EQ(readText(dir / "small.ini"), "a = 1\n");
}

TEST(DatabaseFile, TheLockWaitComesFromTheEnvironment) {
    EXPECT_EQ(db::lockWaitSeconds(testsupport::environmentOf({})), 60.0);
    EXPECT_EQ(db::lockWaitSeconds(testsupport::environmentOf({{"AMBERTIDE_LOCK_WAIT", "2.5"}})), 2.5);
    // A negative wait is not taken as zero: it gives the same 60 seconds as an unset variable.
    EXPECT_EQ(db::lockWaitSeconds(testsupport::environmentOf({{"AMBERTIDE_LOCK_WAIT", "-1"}})), 60.0);
    EXPECT_EQ(db::secondsText(1), "1 second");
}

}  // namespace
