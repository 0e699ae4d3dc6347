// Where the program finds itself and its databases: argv[0] and PATH, the
// user's folder, the installed default, and where -sd writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliTestSupport.h"
#include "cli/ProgramPaths.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// An environment with PATH only (none when path is null).
io::Environment pathOnly(const char* path) {
    if (path == nullptr) return testsupport::environmentOf({});
    return testsupport::environmentOf({{"PATH", path}});
}

std::string executableFolder(const std::string& argv0, const char* path) {
    return io::programFolder(argv0, pathOnly(path));
}

void makeExecutable(const fs::path& file) {
    clitest::makeFile(file);
    fs::permissions(file, fs::perms::owner_all);
}

TEST(ProgramPaths, ArgvZeroWithAFolderIsThatFolder) {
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
    TempDir notExecutable, folderOnly, first, second;
    clitest::makeFile(notExecutable / "ambertide");
    fs::permissions(notExecutable / "ambertide", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(folderOnly / "ambertide");
    makeExecutable(first / "ambertide");
    makeExecutable(second / "ambertide");

    const std::string path = notExecutable.path().string() + ":" + folderOnly.path().string() + ":" +
                             first.path().string() + "/:" + second.path().string();
    EXPECT_EQ(executableFolder("ambertide", path.c_str()), first.dir()) << "the first entry that can run it";
    EXPECT_EQ(executableFolder("ambertide", second.path().c_str()), second.dir());
    EXPECT_EQ(executableFolder("ambertide", (notExecutable.path().string() + ":/nowhere").c_str()), "./")
        << "no entry has it";
    EXPECT_EQ(executableFolder("ambertide", nullptr), "./") << "PATH not set";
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

TEST(ProgramPaths, TheUserFolderFollowsTheXdgRules) {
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
    for (const auto& c : cases)
        EXPECT_EQ(userDatabaseFolder(environmentWith(c.xdg, c.home)), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(ProgramPaths, TheInstalledLensDatabaseLiesBesideTheBinFolder) {
    const struct {
        const char* exeFolder;
        const char* file;
    } cases[] = {
        {"/usr/bin/", "/usr/share/ambertide/lensdb.ini"},
        {"/scratch/root/usr/local/bin/", "/scratch/root/usr/local/share/ambertide/lensdb.ini"},
        {"./", "../share/ambertide/lensdb.ini"},
        {"/", "/share/ambertide/lensdb.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(installedLensDatabase(c.exeFolder), c.file) << c.exeFolder;
}

TEST(ProgramPaths, TheOrderOfThePlacesLookedAt) {
    EXPECT_EQ(databaseCandidates("lensdb.ini", "/opt/at/bin/", "/home/ann/.config/ambertide/"),
              (std::vector<std::string>{"/opt/at/bin/lensdb.ini", "/home/ann/.config/ambertide/lensdb.ini",
                                        "/opt/at/share/ambertide/lensdb.ini"}));
    EXPECT_EQ(databaseCandidates("sensdb.ini", "/opt/at/bin/", "/home/ann/.config/ambertide/"),
              (std::vector<std::string>{"/opt/at/bin/sensdb.ini", "/home/ann/.config/ambertide/sensdb.ini"}))
        << "there is no default calibration";
    EXPECT_EQ(databaseCandidates("sensdb.ini", "/opt/at/bin/", ""),
              (std::vector<std::string>{"/opt/at/bin/sensdb.ini"}));
}

// An installed tree: PREFIX/bin/ambertide, PREFIX/share/ambertide/lensdb.ini,
// and a home folder of its own.
class InstalledTree : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share" / "ambertide");
        makeExecutable(prefix / "bin" / "ambertide");
        testsupport::writeText(prefix / "share" / "ambertide" / "lensdb.ini", "[000001]\nModel=x\n");
        fs::create_directories(home / ".config" / "ambertide");
    }
    ProgramPaths find() {
        return findProgramPaths("ambertide", testsupport::environmentOf({{"PATH", (prefix / "bin").string()},
                                                                         {"HOME", home.path().string()}}));
    }
    std::string bin() const { return (prefix / "bin").string() + "/"; }
    std::string user() const { return (home / ".config" / "ambertide").string() + "/"; }
    TempDir prefix, home;
};

TEST_F(InstalledTree, FirstFoundWinsForEachFileOnItsOwn) {
    ProgramPaths paths = find();
    EXPECT_EQ(paths.executableFolder, bin());
    EXPECT_EQ(fs::path(paths.lensDatabase).lexically_normal(), prefix / "share" / "ambertide" / "lensdb.ini");
    EXPECT_EQ(paths.sensorDatabase, bin() + "sensdb.ini") << "none yet: the writable program folder";

    testsupport::writeText(user() + "lensdb.ini", "");
    testsupport::writeText(user() + "sensdb.ini", "");
    paths = find();
    EXPECT_EQ(paths.lensDatabase, user() + "lensdb.ini");
    EXPECT_EQ(paths.sensorDatabase, user() + "sensdb.ini") << "written back where it was read";

    testsupport::writeText(bin() + "sensdb.ini", "");
    paths = find();
    EXPECT_EQ(paths.lensDatabase, user() + "lensdb.ini");
    EXPECT_EQ(paths.sensorDatabase, bin() + "sensdb.ini");

    // Present but unreadable (here a folder) still takes its place.
    fs::create_directory(bin() + "lensdb.ini");
    EXPECT_EQ(find().lensDatabase, bin() + "lensdb.ini");
}

TEST_F(InstalledTree, NoLensDatabaseAnywhereNamesTheProgramFolder) {
    fs::remove(prefix / "share" / "ambertide" / "lensdb.ini");
    EXPECT_EQ(find().lensDatabase, bin() + "lensdb.ini");
}

TEST(ProgramPaths, ANewCalibrationGoesToTheProgramFolderOnlyWhenWritable) {
    const struct {
        const char* found;
        bool writable;
        const char* user;
        const char* file;
    } cases[] = {
        {"/home/ann/.config/ambertide/sensdb.ini", true, "/home/ann/.config/ambertide/",
         "/home/ann/.config/ambertide/sensdb.ini"},
        {"/usr/bin/sensdb.ini", false, "/u/", "/usr/bin/sensdb.ini"},
        {"", true, "/u/", "/usr/bin/sensdb.ini"},
        {"", false, "/u/", "/u/sensdb.ini"},
        {"", false, "", "/usr/bin/sensdb.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sensorDatabaseFile(c.found, "/usr/bin/", c.writable, c.user), c.file)
            << c.found << " " << c.writable << " " << c.user;
}

TEST(ProgramPaths, TheUserFolderIsMadeWhenMissing) {
    TempDir home;
    const fs::path file = home / ".config" / "ambertide" / "sensdb.ini";
    EXPECT_TRUE(createFolderFor(file.string()));
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    EXPECT_TRUE(createFolderFor(file.string())) << "already there";
    testsupport::writeText(home / "plain", "");
    EXPECT_FALSE(createFolderFor((home / "plain" / "sub" / "sensdb.ini").string()));
}

}  // namespace
