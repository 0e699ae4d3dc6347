// The built program, run as a child process: exit statuses and what it
// prints, for the runs that end before any image is converted and for a card
// of real pairs.
#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>

#include "CliTestSupport.h"
#include "cli/InputDiscovery.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const char* const lensdbText = "[010011]\nModel=50mm\nAperture=2\n";
// The advice after a camera DNG skipped because it is its own output.
const std::string kItself =
    "That DNG is the input itself: -r repairs it in place, -o FOLDER writes the repaired copy there.\n";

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

    // Options alone change nothing about that; what is not taken is named.
    r = run({"-v", "-x", "foo", "-b"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "Ignoring argument \"-x\".\nIgnoring argument \"foo\".\n" + clitest::usageText());
}

TEST_F(ProgramRun, ErrorsThatEndTheRunBecomeTheExitStatus) {
    TempDir photos;
    clitest::makeFile(photos / "L1000001.RAW");
    fs::create_directory(work / "empty");
    clitest::makeFile(work / "big.DNG", 20 * 1000 * 1000);
    const std::string output4 = "Error #0004: Given output folder (-o) does not exist or is no folder.\n"
                                "missing does not exist: make the folder first, or give one that does.\n";
    const std::string empty5 = "Error #0005: No RAW files found in folder.\nempty/ holds no RAW file or camera DNG.\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"-o", "missing", "-i", photos.path().string()}, 4, output4},
        {{"-i", photos.path().string(), "-o", "missing"}, 4, output4},
        {{"-i", "empty"}, 5, empty5},
        {{"-i", "empty", "-o", "missing"}, 5, empty5},
        {{"-i", "nothing"}, 2, "Error #0002: Given input (-i) is not a folder or supported RAW file.\nnothing does not exist, nor does a RAW or DNG file of that name.\n"},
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
    const std::string skipped = "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n";
    TempDir photos;
    clitest::makeFile(photos / "L1000001.DNG", CameraDngSize);
    RunResult r = run({"-i", photos.path().string()});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "\nImage: L1000001.DNG\n\nFile L1000001.DNG already exists!\n" + kItself + skipped);

    // A lens database with a section satisfies -l; a scan of the working folder
    // finds the camera DNG and the RAW whose DNG is already in the output folder.
    testsupport::writeText(programDir / "lensdb.ini", lensdbText);
    clitest::makeFile(work / "L1000002.RAW");
    clitest::makeFile(photos / "L1000002.DNG");
    r = run({"-l", "-o", photos.path().string(), "-verbose"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "\nImage: L1000002.RAW\n\nFile L1000002.DNG already exists!\n" + skipped);
}

// Tells whether anything opened a file while the object lived (Linux only:
// elsewhere it watches nothing).
#ifdef __linux__
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    [[nodiscard]] bool watching() const { return fd_ >= 0; }
    [[nodiscard]] bool opened() const {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};
#else
class OpenWatch {
public:
    explicit OpenWatch(const fs::path&) {}
    [[nodiscard]] bool watching() const { return false; }
    [[nodiscard]] bool opened() const { return false; }
};
#endif

TEST_F(ProgramRun, TheLensDatabaseIsReadOnlyWithLensDataAndOnlyWhenSmall) {
    // One byte more than a lens database may have (sparse, so it costs
    // nothing here); a run without -l must not even open it.
    const fs::path lensdb = programDir / "lensdb.ini";
    testsupport::writeText(lensdb, lensdbText);
    fs::resize_file(lensdb, (1u << 20) + 1);
    TempDir photos;
    clitest::makeFile(photos / "L1000001.DNG", CameraDngSize);
    const std::string skipped = "\nImage: L1000001.DNG\n\nFile L1000001.DNG already exists!\n" + kItself +
                                "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n";
    {
        const OpenWatch watch(lensdb);
        if (!watch.watching()) GTEST_SKIP() << "no inotify here";
        const RunResult r = run({"-i", photos.path().string()});
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, skipped);
        EXPECT_FALSE(watch.opened()) << "lensdb.ini was opened without -l";
    }
    // With -l it is refused, and the line says why, before any image.
    const RunResult r = run({"-i", photos.path().string(), "-l"});
    EXPECT_EQ(r.exitStatus, 12);
    EXPECT_EQ(r.out, lensdb.string() +
                         " is larger than 1 MiB, the most a lens database may have; it was not read.\n"
                         "Error #0012: Missing lens database file lensdb.ini.\n");
}

TEST_F(ProgramRun, BareProgramNameLooksForTheDatabasesBesideTheProgramOnPath) {
#ifdef _WIN32
    GTEST_SKIP() << "links and setenv; on Windows the program's folder comes from the system "
                    "(WindowsProgram.DatabasesBesideTheProgramFileAndInAppData)";
#else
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
    EXPECT_EQ(beside.out, "\nImage: L1000001.DNG\n\nFile L1000001.DNG already exists!\n" + kItself +
                          "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n");
#endif
}


// ------------------------------------------------- a card of real pairs

// A card as a photographer gets it: two good pairs (one copied with
// lower-case extensions), a RAW without its JPG, a damaged RAW and a pair
// whose DNG is already in the output folder. Written once for the suite.
class CardRun : public testing::Test {
protected:
    static void SetUpTestSuite() {
        card = new TempDir();
        const fs::path dir = card->path();
        for (const char* name : {"L1000001", "L1000003", "L1000004", "L1000005"})
            ASSERT_TRUE(fixtures::writePair(dir, name, {}));
        fixtures::PairFiles lower;
        ASSERT_TRUE(fixtures::writePair(dir, "L1000002", {}, &lower));
        // By way of another name: where names are not told apart by case
        // (Windows), a rename to the same name in lower case may do nothing.
        fs::rename(lower.raw, dir / "L1000002.tmp");
        fs::rename(dir / "L1000002.tmp", dir / "L1000002.raw");
        fs::rename(lower.jpg, dir / "L1000002.tmp");
        fs::rename(dir / "L1000002.tmp", dir / "L1000002.jpg");
        fs::remove(dir / "L1000003.JPG");
        fs::resize_file(dir / "L1000004.RAW", 1000);
    }
    static void TearDownTestSuite() {
        delete card;
        card = nullptr;
    }
    // Runs with args, where "CARD" stands for the card's folder and "OUT" for
    // a fresh output folder that already holds L1000005.DNG.
    RunResult run(std::vector<std::string> args) {
        clitest::makeFile(out / "L1000005.DNG");
        for (std::string& a : args) {
            if (a.rfind("CARD", 0) == 0) a = card->path().string() + a.substr(4);
            if (a == "OUT") a = out.dir();
        }
        return testsupport::runProgram(programDir.path(), args);
    }
    // The DNG files written into the output folder besides L1000005.DNG.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out.path()))
            if (e.path().filename() != "L1000005.DNG") names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static TempDir* card;
    TempDir programDir;
    TempDir out;
};

TempDir* CardRun::card = nullptr;

std::string progress(int n, int total, const std::string& name) {
    return total == 1 ? "\nImage: " + name + "\n\n"
                      : "\nImage " + std::to_string(n) + " of " + std::to_string(total) + ": " + name + "\n\n";
}

TEST_F(CardRun, TableOfCommandLines) {
    const std::string noJpg = "L1000003.JPG: Error #0010: Unable to find JPG file.\n";
    const std::string damaged = "L1000004.RAW: Error #0008: Damaged RAW file.\n";
    const std::string exists = "File L1000005.DNG already exists!\n";
    const std::string wholeCard = progress(1, 5, "L1000001.RAW") + progress(2, 5, "L1000002.raw") +
                                  progress(3, 5, "L1000003.RAW") + noJpg + progress(4, 5, "L1000004.RAW") +
                                  damaged + progress(5, 5, "L1000005.RAW");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::vector<std::string> written;
    } cases[] = {
        // The card in name order: the first failure (the missing JPG) is the status.
        {{"-i", "CARD", "-o", "OUT"}, 10,
         wholeCard + exists + "\nDone: 2 converted, 1 skipped (DNG exists, use -r to overwrite), 2 failed.\n",
         {"L1000001.DNG", "L1000002.DNG"}},
        {{"-i", "CARD", "-o", "OUT", "-r"}, 10, wholeCard + "\nDone: 3 converted, 2 failed.\n",
         {"L1000001.DNG", "L1000002.DNG"}},
        // A pair with lower-case extensions, named without its extension.
        {{"-i", "CARD/L1000002", "-o", "OUT", "-v"}, 0,
         progress(1, 1, "L1000002.raw") +
             "Reading L1000002.jpg...Done!\nReading L1000002.raw...Done!\n"
             "Writing DNG header...Done!\nWriting image data...Done!\n\nDone: 1 converted.\n",
         {"L1000002.DNG"}},
        {{"-i", "CARD/L1000002.raw", "-o", "OUT"}, 0, progress(1, 1, "L1000002.raw") + "\nDone: 1 converted.\n",
         {"L1000002.DNG"}},
        // Arguments that are not taken are named before the run, which goes on.
        {{"-i", "CARD/L1000003", "-x", "stray", "-o", "OUT", "-i", "CARD"}, 10,
         "Ignoring argument \"-x\".\nIgnoring argument \"stray\".\nIgnoring argument \"-i\".\n"
         "Ignoring argument \"" + card->path().string() + "\".\n" +
             progress(1, 1, "L1000003.RAW") + noJpg + "\nDone: 1 failed.\n",
         {}},
        {{"-i", "CARD/L1000005", "-o", "OUT"}, 0,
         progress(1, 1, "L1000005.RAW") + exists + "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n", {}},
        // Bad values end the run before any image is touched.
        {{"-i", "CARD", "-o", "OUT", "-b", "70000"}, 22,
         "Error #0022: Black level must be a whole number from 0 to 16383.\n", {}},
        {{"-i", "CARD", "-o", "OUT", "-l", "12"}, 23,
         "Error #0023: Lens code must be six digits 0 or 1, for example 000110.\n", {}},
        // Help and version touch nothing either.
        {{"-i", "CARD", "-o", "OUT", "--version"}, 0, "ambertide 1.20\n", {}},
        {{"-i", "CARD", "-o", "OUT", "-h"}, 0, clitest::usageText(), {}},
        {{"--help"}, 0, clitest::usageText(), {}},
        // Errors that end the run keep their statuses, without a closing line.
        {{"-i", "CARD/L1000009", "-o", "OUT"}, 2,
         "Error #0002: Given input (-i) is not a folder or supported RAW file.\n" + card->path().string() +
             "/L1000009 does not exist, nor does a RAW or DNG file of that name.\n", {}},
        {{"-i", "CARD", "-o", "OUT", "-sd"}, 15,
         progress(1, 5, "L1000001.RAW") + "No pixel lines listed for camera No.3106012.\n" +
             "Error #0015: Too many images for creating sensor level reference.\n" +
             "-sd measures one dark frame: name that one image (-i " + card->dir() + "L1000001).\n", {}},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        fs::remove_all(out.path());
        fs::create_directory(out.path());
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(written(), c.written);
    }
}

}  // namespace
