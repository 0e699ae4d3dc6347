// Where the program finds itself and its databases: argv[0] and PATH, the
// user's folder, the installed default, and where -sd writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliTestSupport.h"
#include "cli/ProgramPaths.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// An environment with PATH only (none when path is null).
io::Environment pathOnly(const char* path) {
    if (path == nullptr) return testsupport::environmentOf({});
    return testsupport::environmentOf({{"PATH", path}});
}

// A null path reaches programFolder as an environment that has no PATH at all, which is a
// different case from a PATH that is set but has nothing useful in it.
std::string executableFolder(const std::string& argv0, const char* path) {
    return io::programFolder(argv0, pathOnly(path));
}

// The mode replaces whatever the new file had, leaving read, write and execute for the owner
// alone. Without the execute bit the PATH lookup would pass over the file.
void makeExecutable(const fs::path& file) {
    clitest::makeFile(file);
    fs::permissions(file, fs::perms::owner_all);
}

// What Windows does instead of the POSIX ways these tests check.
[[maybe_unused]] const char* const kWindowsFolders =
    "on Windows the program's folder comes from the system, not from argv[0] or PATH, and the user's from "
    "%APPDATA% (WindowsFileSystem.ProgramFolderComesFromTheSystemAndSettingsFromAppData)";

// The folder is cut from the text of argv[0], up to and including the last separator, and a slash
// and a backslash both count: "a\b/ambertide" gives "a\b/". PATH is "/nowhere" throughout, so no
// answer can have come from a lookup.
TEST(ProgramPaths, ArgvZeroWithAFolderIsThatFolder) {
    AMBERTIDE_SKIP_ON_WINDOWS(kWindowsFolders);
    const struct {
        const char* argv0;
        const char* folder;
    } cases[] = {
        {"/usr/bin/ambertide", "/usr/bin/"},
        {"./ambertide", "./"},
        {"build/ambertide", "build/"},
        {"C:\\tools\\ambertide.exe", "C:\\tools\\"},
        {"a\\b/ambertide", "a\\b/"},
    };
    for (const auto& c : cases) EXPECT_EQ(executableFolder(c.argv0, "/nowhere"), c.folder) << c.argv0;
}

TEST(ProgramPaths, ABareNameIsLookedUpOnPathAsTheShellDid) {
    AMBERTIDE_SKIP_ON_WINDOWS(kWindowsFolders);
    TempDir notExecutable, folderOnly, first, second;
    clitest::makeFile(notExecutable / "ambertide");
    fs::permissions(notExecutable / "ambertide", fs::perms::owner_read | fs::perms::owner_write);
    // A folder normally has execute bits too, so a lookup that checked only permissions would stop
    // here instead of going on to a file it can run.
    fs::create_directory(folderOnly / "ambertide");
    makeExecutable(first / "ambertide");
    makeExecutable(second / "ambertide");

    // The two unusable entries come first, so the lookup has to pass over both before it reaches a
    // match. The entry for first ends in a slash and the one for second does not; the folder
    // returned must end in exactly one slash either way.
    const std::string path = notExecutable.path().string() + ":" + folderOnly.path().string() + ":" +
                             first.path().string() + "/:" + second.path().string();
    EXPECT_EQ(executableFolder("ambertide", path.c_str()), first.dir()) << "the first entry that can run it";
    EXPECT_EQ(executableFolder("ambertide", second.path().string().c_str()), second.dir());
    EXPECT_EQ(executableFolder("ambertide", (notExecutable.path().string() + ":/nowhere").c_str()), "./")
        << "no entry has it";
    EXPECT_EQ(executableFolder("ambertide", nullptr), "./") << "PATH not set";
    // This PATH does hold a program that can be run, yet with no name to look for the answer is
    // still the working folder.
    EXPECT_EQ(executableFolder("", path.c_str()), "./") << "no argv[0]";

    // An empty entry is the working folder.
    clitest::WorkingFolder here(second.path());
    EXPECT_EQ(executableFolder("ambertide", (notExecutable.path().string() + "::/nowhere").c_str()), "./");
}

// XDG_CONFIG_HOME and HOME as given (null: not set).
io::Environment environmentWith(const char* xdg, const char* home) {
    std::map<std::string, std::string> variables;
    if (xdg != nullptr) variables["XDG_CONFIG_HOME"] = xdg;
    if (home != nullptr) variables["HOME"] = home;
    return testsupport::environmentOf(variables);
}

// XDG_CONFIG_HOME counts only when it is an absolute path. Unset, empty or relative, it gives way
// to .config under HOME, so "relative/cfg" with HOME=/home/ann gives /home/ann/.config/ambertide/.
// When HOME is unset or empty as well, the result is the empty string, meaning there is no user
// folder.
TEST(ProgramPaths, TheUserFolderFollowsTheXdgRules) {
    AMBERTIDE_SKIP_ON_WINDOWS(kWindowsFolders);
    const struct {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/cfg", "/home/ann", "/cfg/ambertide/"},
        {"/cfg/", "/home/ann", "/cfg/ambertide/"},
        {nullptr, "/home/ann", "/home/ann/.config/ambertide/"},
        {"", "/home/ann/", "/home/ann/.config/ambertide/"},
        {"relative/cfg", "/home/ann", "/home/ann/.config/ambertide/"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    // A null pointer must not be streamed as a C string, so the message puts "(unset)" in its
    // place.
    for (const auto& c : cases)
        EXPECT_EQ(db::userDatabaseFolder(environmentWith(c.xdg, c.home)), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

// The last folder is swapped for share: /usr/bin/ leads to /usr/share. "./" has no name to take
// off and becomes "../share", while the root has no parent and keeps "/share".
TEST(ProgramPaths, TheInstalledLensDatabaseLiesBesideTheBinFolder) {
    AMBERTIDE_SKIP_ON_WINDOWS("the installed tree PREFIX/bin, PREFIX/share is a POSIX layout; on Windows "
                              "lensdb.ini lies beside ambertide.exe");
    const struct {
        const char* exeFolder;
        const char* file;
    } cases[] = {
        {"/usr/bin/", "/usr/share/ambertide/lensdb.ini"},
        {"/scratch/root/usr/local/bin/", "/scratch/root/usr/local/share/ambertide/lensdb.ini"},
        {"./", "../share/ambertide/lensdb.ini"},
        {"/", "/share/ambertide/lensdb.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(db::installedDatabase(LensDatabase::kKind, c.exeFolder), c.file) << c.exeFolder;
}

// These folders need not exist: the function lists places in order of preference and leaves it to
// the caller to see which file is there.
TEST(ProgramPaths, TheOrderOfThePlacesLookedAt) {
    EXPECT_EQ(db::databaseCandidates(LensDatabase::kKind, "/opt/at/bin/", "/home/ann/.config/ambertide/"),
              (std::vector<std::string>{"/opt/at/bin/lensdb.ini", "/home/ann/.config/ambertide/lensdb.ini",
                                        "/opt/at/share/ambertide/lensdb.ini",
                                        "/opt/at/bin/share/ambertide/lensdb.ini"}));
    EXPECT_EQ(db::databaseCandidates(SensorDatabase::kKind, "/opt/at/bin/", "/home/ann/.config/ambertide/"),
              (std::vector<std::string>{"/opt/at/bin/sensdb.ini", "/home/ann/.config/ambertide/sensdb.ini"}))
        << "there is no default calibration";
    // An empty user folder drops its entry. Joined as it stands, it would give a bare
    // "sensdb.ini", which means the working folder.
    EXPECT_EQ(db::databaseCandidates(SensorDatabase::kKind, "/opt/at/bin/", ""),
              (std::vector<std::string>{"/opt/at/bin/sensdb.ini"}));
}

// An installed tree: PREFIX/bin/ambertide, PREFIX/share/ambertide/lensdb.ini,
// and a home folder of its own.
class InstalledTree : public testing::Test {
protected:
    void SetUp() override {
        AMBERTIDE_SKIP_ON_WINDOWS(kWindowsFolders);
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share" / "ambertide");
        makeExecutable(prefix / "bin" / "ambertide");
        testsupport::writeText(prefix / "share" / "ambertide" / "lensdb.ini", "[000001]\nModel=x\n");
        fs::create_directories(home / ".config" / "ambertide");
    }
    // The bare name forces the lookup through PATH, and with XDG_CONFIG_HOME left out the user
    // folder comes from HOME. Each call looks at the disk afresh, so a test calls it again after
    // adding a file.
    ProgramPaths find() {
        return findProgramPaths("ambertide", testsupport::environmentOf({{"PATH", (prefix / "bin").string()},
                                                                         {"HOME", home.path().string()}}));
    }
    // Ends in a slash because the tests append file names to it directly and compare it as text
    // with the folder found. The same holds for user().
    std::string bin() const { return (prefix / "bin").string() + "/"; }
    std::string user() const { return (home / ".config" / "ambertide").string() + "/"; }
    TempDir prefix, home;
};

// The steps build on each other: each adds files in a place that ranks higher than the one found
// before, so their order matters.
TEST_F(InstalledTree, FirstFoundWinsForEachFileOnItsOwn) {
    ProgramPaths paths = find();
    EXPECT_EQ(paths.executableFolder, bin());
    // Compared in normal form, so a spelling that goes through "bin/.." still matches.
    EXPECT_EQ(fs::path(paths.lensDatabase.read).lexically_normal(), prefix / "share" / "ambertide" / "lensdb.ini");
    EXPECT_EQ(paths.sensorDatabase.read, user() + "sensdb.ini");
    EXPECT_EQ(paths.sensorDatabase.save, user() + "sensdb.ini") << "none yet: never the program's folder";
    EXPECT_EQ(paths.sensorDatabase.searched, (std::vector<std::string>{bin(), user()}));

    // Empty files are enough, since the choice rests on a file being there and not on what it
    // holds.
    testsupport::writeText(user() + "lensdb.ini", "");
    testsupport::writeText(user() + "sensdb.ini", "");
    paths = find();
    EXPECT_EQ(paths.lensDatabase.read, user() + "lensdb.ini");
    EXPECT_EQ(paths.sensorDatabase.read, user() + "sensdb.ini");
    EXPECT_EQ(paths.sensorDatabase.save, user() + "sensdb.ini") << "written back where it was read";

    // One beside the program that this user may replace: carried about with it.
    testsupport::writeText(bin() + "sensdb.ini", "");
    paths = find();
    // Only the sensor database has moved beside the program, so the lens database must stay where
    // it was.
    EXPECT_EQ(paths.lensDatabase.read, user() + "lensdb.ini");
    EXPECT_EQ(paths.sensorDatabase.read, bin() + "sensdb.ini");
    EXPECT_EQ(paths.sensorDatabase.save, bin() + "sensdb.ini");

    // Present but unreadable (here a folder) still takes its place.
    fs::create_directory(bin() + "lensdb.ini");
    EXPECT_EQ(find().lensDatabase.read, bin() + "lensdb.ini");
}

// With no file in any of the places, the path is still not empty: it falls back to the first place
// in the order.
TEST_F(InstalledTree, NoLensDatabaseAnywhereNamesTheProgramFolder) {
    fs::remove(prefix / "share" / "ambertide" / "lensdb.ini");
    EXPECT_EQ(find().lensDatabase.read, bin() + "lensdb.ini");
}

// The choice is made from flags passed in, so every mix of ownership can be tried without real
// files or another user.
TEST(ProgramPaths, ACalibrationGoesBackOnlyToAFileThisUserMayReplace) {
    const std::string shared = "/usr/bin/sensdb.ini";
    const std::string own = "/u/sensdb.ini";
    // What lies beside the program and in the user's folder: nothing, a
    // file this user may replace, or one they may not.
    enum Place { None, Mine, Theirs };
    // The two flags say whether the file is there and whether this user may replace it. Theirs is
    // therefore true and false, and None is false for both.
    const auto file = [](const std::string& path, Place place) {
        return db::DatabasePlace{path, place != None, place == Mine};
    };
    // A replaceable file beside the program wins outright. Otherwise saving goes to the user's
    // file, and reading does too unless only the shared one exists. The rows {Theirs, None} and
    // {Theirs, Mine} are the same user before and after a first save: read shared and save own,
    // then own for both.
    const struct {
        Place beside;
        Place user;
        std::string read;
        std::string save;
    } cases[] = {
        // Nothing anywhere, also for a user who may write the program's
        // folder: the user's own file is made.
        {None, None, own, own},
        // A database carried about with the program.
        {Mine, None, shared, shared},
        {Mine, Mine, shared, shared},
        // A shared one: read while the user has none, then the user's own
        // (made from it, with every camera) comes first.
        {Theirs, None, shared, own},
        {Theirs, Mine, own, own},
        {None, Mine, own, own},
        // The user's own that the user may not replace: the save fails there.
        {None, Theirs, own, own},
    };
    for (const auto& c : cases) {
        const db::DatabasePlaces places = db::writtenDatabasePlaces(file(shared, c.beside), file(own, c.user));
        // The places print as numbers in a failure: 0 is None, 1 is Mine, 2 is Theirs.
        EXPECT_EQ(places.read, c.read) << c.beside << " " << c.user;
        EXPECT_EQ(places.save, c.save) << c.beside << " " << c.user;
    }
    // Without a user folder there is nowhere to make a new one.
    const db::DatabasePlaces nowhere = db::writtenDatabasePlaces(file(shared, None), db::DatabasePlace{});
    // Reading still names the place beside the program although nothing is there, while the empty
    // save path says that no place can take a new file. The folders searched leave out the missing
    // user folder.
    EXPECT_EQ(nowhere.read, shared);
    EXPECT_EQ(nowhere.save, "");
    EXPECT_EQ(nowhere.searched, std::vector<std::string>{"/usr/bin/"});
}

TEST(ProgramPaths, TheUserFolderIsMadeWhenMissing) {
    TempDir home;
    const fs::path file = home / ".config" / "ambertide" / "sensdb.ini";
    // The argument is the path of the file, but only the folders above it are made, here two
    // levels at once.
    EXPECT_TRUE(createFolderFor(file.string()));
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    EXPECT_TRUE(createFolderFor(file.string())) << "already there";
    testsupport::writeText(home / "plain", "");
    // A plain file stands where a folder is needed, so the folders below it cannot be made and the
    // call reports failure.
    EXPECT_FALSE(createFolderFor((home / "plain" / "sub" / "sensdb.ini").string()));
}

}  // namespace
