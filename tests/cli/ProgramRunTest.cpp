// The built program, run as a child process: exit statuses and what it
// prints for the runs that end before any image is converted.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CliTestSupport.h"
#include "cli/InputDiscovery.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const char* const lensdbText = "[010011]\nModel=50mm\nAperture=2\n";

class ProgramRun : public testing::Test {
protected:
    RunResult run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
        return testsupport::runProgram(programDir.path(), args, cwd.empty() ? work.path() : cwd);
    }
    TempDir programDir;  // where the program looks for its databases
    TempDir work;        // the working folder of the run
};

TEST_F(ProgramRun, NoArgumentsAndNothingToDoPrintsTheUsage) {
    clitest::makeFile(work / "L1000001.JPG");
    clitest::makeFile(work / "L1000002.DNG", 5000);  // not camera size
    RunResult r = run({});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, clitest::usageText());
    EXPECT_EQ(r.err, "");

    // Options alone change nothing about that.
    r = run({"-v", "-x", "foo", "-b"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, clitest::usageText());
}

TEST_F(ProgramRun, ErrorsThatEndTheRunBecomeTheExitStatus) {
    TempDir photos;
    clitest::makeFile(photos / "L1000001.RAW");
    fs::create_directory(work / "empty");
    clitest::makeFile(work / "big.DNG", 20 * 1000 * 1000);
    const std::string output4 = "Error #0004: Given output folder (-o) does not exist or is no folder.\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"-o", "missing", "-i", photos.path().string()}, 4, output4},
        {{"-i", photos.path().string(), "-o", "missing"}, 4, output4},
        {{"-i", "empty"}, 5, "Error #0005: No RAW files found in folder.\n"},
        {{"-i", "empty", "-o", "missing"}, 5, "Error #0005: No RAW files found in folder.\n"},
        {{"-i", "nothing"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\n"},
        {{"-i", "big"}, 19, "big.DNG: Error #0019: File was created from RAW+JPG or is not a Leica M8 DNG.\n"},
        // Without lensdb.ini beside the program -l ends the run before any image.
        {{"-i", photos.path().string(), "-l", "010011"}, 12, "Error #0012: Missing lens database file lensdb.ini.\n"},
        {{"-l"}, 12, "Error #0012: Missing lens database file lensdb.ini.\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        RunResult r = run(c.args);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    // No DNG was written anywhere.
    EXPECT_FALSE(fs::exists(photos / "L1000001.DNG"));
}

TEST_F(ProgramRun, ExistingDngsAreSkippedWithoutRefresh) {
    TempDir photos;
    clitest::makeFile(photos / "L1000001.DNG", CameraDngSize);
    RunResult r = run({"-i", photos.path().string()});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "\nImage: L1000001.DNG\n\nFile L1000001.DNG already exists!\n");

    // A lens database with a section satisfies -l; a scan of the working folder
    // finds the camera DNG and the RAW whose DNG is already in the output folder.
    testsupport::writeText(programDir / "lensdb.ini", lensdbText);
    clitest::makeFile(work / "L1000002.RAW");
    clitest::makeFile(photos / "L1000002.DNG");
    r = run({"-l", "-o", photos.path().string(), "-verbose"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "\nImage: L1000002.RAW\n\nFile L1000002.DNG already exists!\n");
}

TEST_F(ProgramRun, BareProgramNameLooksForTheDatabasesBesideTheProgramOnPath) {
    // Started through PATH, argv[0] has no folder: the databases are those of
    // the PATH entry the program was found in, never the working folder's.
    TempDir bin, decoy;
    clitest::makeFile(decoy / "ambertide");  // not executable: passed over
    fs::create_symlink(fs::absolute(testsupport::programPath()), bin / "ambertide");
    const char* oldPath = std::getenv("PATH");
    std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (decoy.path().string() + "::" + bin.path().string() + ":" + savedPath).c_str(), 1);
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);

    TempDir photos;
    clitest::makeFile(photos / "L1000001.DNG", CameraDngSize);
    const std::vector<std::string> args{"ambertide", "-l", "-i", photos.path().string()};
    testsupport::writeText(work / "lensdb.ini", lensdbText);
    testsupport::writeText(decoy / "lensdb.ini", lensdbText);
    RunResult besideOthers = testsupport::runCommand(args, work.path());
    testsupport::writeText(bin / "lensdb.ini", lensdbText);
    RunResult beside = testsupport::runCommand(args, work.path());
    ::setenv("PATH", savedPath.c_str(), 1);
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(besideOthers.exitStatus, 12) << besideOthers.out;
    EXPECT_EQ(beside.exitStatus, 0);
    EXPECT_EQ(beside.out, "\nImage: L1000001.DNG\n\nFile L1000001.DNG already exists!\n");
}

}  // namespace
