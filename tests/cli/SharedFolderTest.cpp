// Output folders that other users share: a DNG that is there is never
// touched without -r, whoever owns it and whatever its permissions, and with
// -r one that cannot be replaced is the image's error 20.
//
// Run as the superuser, the program itself runs as the unprivileged user
// 65534, so that permission bits stop it as they stop a photographer; run as
// anyone else, the cases that need a second user are left out.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(SharedFolder, NeedsPosixMachinery) {
    GTEST_SKIP() << "runs the program as other users (setuid, chown, permission bits), which Windows does not have";
}
#else

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "testdata/M8Pair.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeText;

constexpr long kOtherUser = 65534;

class SharedFolder : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0) {
            user = kOtherUser;
            // The program, its inputs and the output folder must be reachable for it.
            for (const TempDir* dir : {&programDir, &photos, &out})
                fs::permissions(dir->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
            ASSERT_EQ(::chown(out.path().c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
            if (!testsupport::userCanRunProgram(user))
                GTEST_SKIP() << "the unprivileged user cannot run the built program here";
        }
        for (const char* name : {"L1000001", "L1000002"}) ASSERT_TRUE(fixtures::writePair(photos.path(), name, {}));
    }
    RunResult run(std::vector<std::string> options) {
        options.insert(options.begin(), {"-i", photos.dir(), "-o", out.dir()});
        return testsupport::runProgramAs(user, programDir.path(), options);
    }
    // Owned by the program's user (the run's own file) or by the superuser
    // (a colleague's), with the given permission bits.
    void writeOwned(const fs::path& file, const std::string& text, bool ownedByRunner, mode_t mode) {
        writeText(file, text);
        if (ownedByRunner && user >= 0) {
            ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }
    bool otherUsers() const { return user >= 0; }

    long user = -1;  // -1: the program runs as this process's user
    TempDir programDir, photos, out;
};

TEST_F(SharedFolder, AnExistingDngIsSkippedWithoutRefreshWhateverItsPermissions) {
    writeOwned(out / "L1000001.DNG", "mine, mode 000", true, 0);
    if (otherUsers()) writeOwned(out / "L1000002.DNG", "a colleague's, mode 600", false, 0600);

    const RunResult r = run({});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.out.find("File L1000001.DNG already exists!\n"), std::string::npos) << r.out;
    if (otherUsers()) {
        EXPECT_NE(r.out.find("File L1000002.DNG already exists!\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nDone: 2 skipped (DNG exists, use -r to overwrite).\n"), std::string::npos) << r.out;
    }
    fs::permissions(out / "L1000001.DNG", fs::perms::owner_read);
    EXPECT_EQ(readText(out / "L1000001.DNG"), "mine, mode 000");
    if (otherUsers()) {
        EXPECT_EQ(readText(out / "L1000002.DNG"), "a colleague's, mode 600");
    }
}

TEST_F(SharedFolder, WithRefreshADngThatCannotBeReplacedIsError20AndStays) {
    // A folder under the DNG's name can be replaced by no one; in a shared
    // folder with the sticky bit a colleague's file cannot either.
    fs::create_directory(out / "L1000001.DNG");
    if (otherUsers()) {
        ASSERT_EQ(::chmod(out.path().c_str(), 01777), 0);
        ASSERT_EQ(::chown(out.path().c_str(), 0, 0), 0);
        writeOwned(out / "L1000002.DNG", "a colleague's", false, 0644);
    }

    const RunResult r = run({"-r"});
    EXPECT_EQ(r.exitStatus, 20) << r.out;
    // The line says why: the sticky folder lets no one replace another's entry.
    const std::string folderReason = otherUsers() ? "Operation not permitted" : "Is a directory";
    EXPECT_NE(r.out.find("L1000001.DNG: Error #0020: Unable to write DNG file: " + out.dir() + "L1000001.DNG: " +
                         folderReason + ".\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_directory(out / "L1000001.DNG"));
    if (otherUsers()) {
        EXPECT_NE(r.out.find("L1000002.DNG: Error #0020: Unable to write DNG file: " + out.dir() +
                             "L1000002.DNG: Operation not permitted.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(readText(out / "L1000002.DNG"), "a colleague's");
    }
    // Nothing of the failed writes stays behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // L1000002.DNG is the colleague's that stayed or, with no one else to
    // own it, the one this run converted.
    EXPECT_EQ(names, (std::vector<std::string>{"L1000001.DNG", "L1000002.DNG"}));
}

}  // namespace

#endif  // _WIN32
