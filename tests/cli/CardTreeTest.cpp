// A memory card's tree of folders through the built program: -a takes the
// images of every folder below the input, the output mirrors the tree, and
// what was done once is skipped the next time.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(CardTree, NeedsPosixMachinery) {
    GTEST_SKIP() << "the card holds a link back to itself and a folder no one may read, and the runs go as "
                    "another user (setpriv, lchown), none of which Windows has";
}
#else

#include <chrono>


#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// The user the program runs as when the tests run as root, whom permissions
// would not keep out of the unreadable folder.
constexpr unsigned kNobody = 65534;

bool runningAsRoot() { return ::geteuid() == 0; }

// The files below root (links not followed), as paths relative to it, sorted.
std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_symlink() && it->is_regular_file()) files.push_back(fs::relative(it->path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In the working folder, card/ as a camera and a computer leave it:
//
//   card/DCIM/100LEICA/L1000001.RAW, .JPG   a pair
//   card/DCIM/100LEICA/loop -> ../..        a link back to the card
//   card/DCIM/101LEICA/L1000001.raw, .jpg   a pair of the same name, in lower case
//   card/DCIM/102LEICA/                     a folder no one may read (when asked for)
//   card/DCIM/.Trashes/L1000009.RAW         a hidden folder
//   card/MISC/L1000002.DNG                  a camera DNG, in a folder after DCIM
//
// MISC comes after the folders of DCIM: the walk goes depth first.
class CardTree : public testing::Test {
protected:
    void makeCard(bool withUnreadableFolder = true) {
        const fs::path dcim = work / "card" / "DCIM";
        fs::create_directories(dcim / "100LEICA");
        ASSERT_TRUE(fixtures::writePair(dcim / "100LEICA", "L1000001", {}));
        fs::create_directory_symlink("../..", dcim / "100LEICA" / "loop");
        fs::create_directories(dcim / "101LEICA");
        fixtures::PairSpec otherBody;  // a picture of another camera
        otherBody.exif.makerNote.serialNumber = 3106013;
        ASSERT_TRUE(fixtures::writePair(dcim / "101LEICA", "L1000001", otherBody));
        fs::rename(dcim / "101LEICA" / "L1000001.RAW", dcim / "101LEICA" / "L1000001.raw");
        fs::rename(dcim / "101LEICA" / "L1000001.JPG", dcim / "101LEICA" / "L1000001.jpg");
        // Never read: a fault of the walk would show as an image that fails.
        if (withUnreadableFolder) {
            unreadable_ = dcim / "102LEICA";
            fs::create_directories(unreadable_);
            clitest::makeFile(unreadable_ / "L1000008.RAW");
            fs::permissions(unreadable_, fs::perms::none);
        }
        fs::create_directories(dcim / ".Trashes");
        clitest::makeFile(dcim / ".Trashes" / "L1000009.RAW");
        fs::create_directories(work / "card" / "MISC");
        ASSERT_TRUE(fixtures::writeCameraDng(work / "card" / "MISC" / "L1000002.DNG"));
    }

    ~CardTree() override {
        std::error_code ec;
        if (!unreadable_.empty()) fs::permissions(unreadable_, fs::perms::owner_all, ec);
    }

    // The built program in the working folder; as root, as user nobody.
    RunResult run(const std::vector<std::string>& args) {
        if (!runningAsRoot()) return clitest::runAmbertide(programDir.path(), args, work.path());
        for (const fs::path& root : {programDir.path(), work.path()}) {
            EXPECT_EQ(::lchown(root.c_str(), kNobody, kNobody), 0) << root;
            for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
                EXPECT_EQ(::lchown(it->path().c_str(), kNobody, kNobody), 0) << it->path();
        }
        // A copy, not a link: the build tree may lie where nobody may not go
        // (a clone in root's home, say).
        const fs::path link = programDir / "ambertide";
        if (!fs::exists(fs::symlink_status(link))) fs::copy_file(fs::absolute(testsupport::programPath()), link);
        std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "env",     "XDG_CONFIG_HOME=" + (programDir / "config").string(),
                                      link.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::runCommand(argv, work.path());
    }

    TempDir programDir;  // where the program looks for its databases
    TempDir work;        // the working folder of the run
    fs::path unreadable_;
};

const std::string kUnreadable = "card/DCIM/102LEICA/: Error #0025: Unable to read folder.\n";
const std::vector<std::string> kMirrored{"DCIM/100LEICA/L1000001.DNG", "DCIM/101LEICA/L1000001.DNG",
                                         "MISC/L1000002.DNG"};
// The advice after a camera DNG skipped because it is its own output.
const std::string kItself =
    "That DNG is the input itself: -r repairs it in place, -o FOLDER writes the repaired copy there.\n";

// What a run over the card's three images prints: each image's progress
// line and then its lines, then the closing line.
std::string cardRun(const std::vector<std::string>& lines, const std::string& closing) {
    const char* const shown[] = {"DCIM/100LEICA/L1000001.RAW", "DCIM/101LEICA/L1000001.raw", "MISC/L1000002.DNG"};
    std::string out;
    for (size_t n = 0; n < 3; ++n)
        out += "\nImage " + std::to_string(n + 1) + " of 3: " + shown[n] + "\n\n" + lines.at(n);
    return out + "\nDone: " + closing + ".\n";
}

TEST_F(CardTree, AllSubfoldersAreMirroredBelowTheOutputFolderAndTakenOnce) {
    makeCard();
    fs::create_directory(work / "out");
    const std::vector<std::string> before = filesBelow(work / "card");
    RunResult r = run({"-i", "card", "-a", "-o", "out"});
    EXPECT_EQ(r.out, kUnreadable + cardRun({"", "", ""}, "2 converted, 1 repaired, 1 folder unreadable"));
    EXPECT_EQ(r.exitStatus, 25);
    EXPECT_EQ(filesBelow(work / "out"), kMirrored);
    EXPECT_EQ(filesBelow(work / "card"), before);
    // Two pictures of one name stay two files.
    EXPECT_TRUE(bytesOf(work / "out" / kMirrored[0]) != bytesOf(work / "out" / kMirrored[1]));

    r = run({"-i", "card", "-a", "-o", "out"});
    // Each skip line names the image's subfolder, as its progress line does.
    EXPECT_EQ(r.out, kUnreadable + cardRun({"File DCIM/100LEICA/L1000001.DNG already exists!\n",
                                            "File DCIM/101LEICA/L1000001.DNG already exists!\n",
                                            "File MISC/L1000002.DNG already exists!\n"},
                                           "3 skipped (DNG exists, use -r to overwrite), 1 folder unreadable"));
    EXPECT_EQ(r.exitStatus, 25);
    EXPECT_EQ(filesBelow(work / "out"), kMirrored);

    // With -r every one of them is written again, in its own folder.
    const std::string first = bytesOf(work / "out" / kMirrored[0]);
    fs::remove(work / "out" / kMirrored[0]);
    clitest::makeFile(work / "out" / kMirrored[0]);
    r = run({"-i", "card", "-a", "-o", "out", "-r"});
    EXPECT_EQ(r.out, kUnreadable + cardRun({"", "", ""}, "2 converted, 1 repaired, 1 folder unreadable"));
    EXPECT_EQ(filesBelow(work / "out"), kMirrored);
    EXPECT_TRUE(bytesOf(work / "out" / kMirrored[0]) == first);
}

TEST_F(CardTree, WithoutAnOutputFolderEachDngLiesBesideItsInput) {
    makeCard(false);
    RunResult r = run({"-a", "-i", "card/"});
    EXPECT_EQ(r.out, cardRun({"", "", "File MISC/L1000002.DNG already exists!\n" + kItself},
                             "2 converted, 1 skipped (DNG exists, use -r to overwrite)"));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(fs::is_regular_file(work / "card" / "DCIM" / "100LEICA" / "L1000001.DNG"));
    EXPECT_TRUE(fs::is_regular_file(work / "card" / "DCIM" / "101LEICA" / "L1000001.DNG"));
    EXPECT_FALSE(fs::exists(work / "card" / "DCIM" / "L1000001.DNG"));

    // From the working folder without -i, the same images.
    r = run({"-a"});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_NE(r.out.find("\nImage 3 of 3: card/MISC/L1000002.DNG\n\nFile card/MISC/L1000002.DNG already exists!\n" + kItself),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nDone: 3 skipped (DNG exists, use -r to overwrite).\n"), std::string::npos) << r.out;
}

TEST_F(CardTree, WithoutTheOptionTheFolderScanNamesWhatTheSubfoldersHold) {
    makeCard();
    const std::vector<std::string> before = filesBelow(work / "card");
    for (const std::string input : {"card", "card/DCIM", "card/DCIM/100LEICA/.."}) {
        SCOPED_TRACE(input);
        const RunResult r = run({"-i", input});
        EXPECT_EQ(r.out, "Error #0005: No RAW files found in folder.\n" + input +
                             "/ holds no RAW file or camera DNG.\n"
                             "Its subfolders hold " + std::string(input == "card" ? "3 images" : "2 images") +
                             "; -a takes them too.\n");
        EXPECT_EQ(r.exitStatus, 5);
    }
    EXPECT_EQ(filesBelow(work / "card"), before);  // nothing written
}

// A folder the user may not list is not an empty one: given with -i it is
// error 25 with its path, with or without -a, and the run ends there.
TEST_F(CardTree, AnInputFolderThatCannotBeReadIsNamedWithErrorTwentyFive) {
    makeCard();
    const std::vector<std::vector<std::string>> runs{
        {"-i", "card/DCIM/102LEICA"}, {"-i", "card/DCIM/102LEICA/", "-a"}, {"-a", "-i", "card/DCIM/102LEICA", "-v"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.back());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, "card/DCIM/102LEICA/: Error #0025: Unable to read folder.\n");
        EXPECT_EQ(r.exitStatus, 25);
    }
}

TEST_F(CardTree, ManyWorkersPrintAndWriteWhatOneWorkerDoes) {
    makeCard();
    fs::create_directory(work / "one");
    fs::create_directory(work / "four");
    const RunResult one = run({"-a", "-i", "card", "-o", "one", "-j", "1"});
    const RunResult four = run({"-a", "-i", "card", "-o", "four", "-j", "4"});
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.exitStatus, one.exitStatus);
    ASSERT_EQ(filesBelow(work / "four"), kMirrored);
    ASSERT_EQ(filesBelow(work / "one"), kMirrored);
    for (const std::string& file : kMirrored)
        EXPECT_TRUE(bytesOf(work / "four" / file) == bytesOf(work / "one" / file)) << file;
}

TEST_F(CardTree, AnOutputFolderThatCannotBeMadeIsTheErrorOfItsImages) {
    makeCard(false);
    fs::create_directory(work / "out");
    clitest::makeFile(work / "out" / "DCIM");  // a file where the folder should go
    const RunResult r = run({"-a", "-i", "card", "-o", "out/"});
    EXPECT_EQ(r.out, cardRun({"out/DCIM/100LEICA/: Error #0026: Unable to create output folder: Not a directory.\n",
                              "out/DCIM/101LEICA/: Error #0026: Unable to create output folder: Not a directory.\n", ""},
                             "1 repaired, 2 failed"));
    EXPECT_EQ(r.exitStatus, 26);
    EXPECT_EQ(filesBelow(work / "out"), (std::vector<std::string>{"DCIM", "MISC/L1000002.DNG"}));
}

TEST_F(CardTree, LeftoversAreClearedInEveryFolderTheRunWritesTo) {
    makeCard(false);
    fs::create_directories(work / "out" / "DCIM" / "101LEICA");
    // A writer that was killed: its process has ended.
    const long ended = testsupport::endedProcessId();
    const std::string leftover = ".L1000001.DNG.ambertide-" + std::to_string(ended) + "-Ab12Cd";
    const fs::path file = work / "out" / "DCIM" / "101LEICA" / leftover;
    testsupport::writeText(file, "half a file");
    // Older than the hour within which a writer on another machine may still be at it.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(2));

    const RunResult r = run({"-a", "-i", "card", "-o", "out"});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Removed " + leftover + ", left by an interrupted run.\n", 0), 0u) << r.out;
    EXPECT_EQ(filesBelow(work / "out"), kMirrored);
}

// A run killed while it asked a folder of the output tree whether it takes
// two names for one leaves that question's empty file: in the folders above
// the images' too, it goes by the rule of every leftover (its process ended,
// unchanged for an hour), and a scan never takes it for an image.
TEST_F(CardTree, TheFileOfANameQuestionLeftByAKilledRunGoesByTheLeftoverRule) {
    makeCard(false);
    const std::string ended = std::to_string(testsupport::endedProcessId());
    const fs::path out = work / "out";
    const fs::path old1 = out / (".ambertide-" + ended + "-names-DCIM"),
                   old2 = out / "DCIM" / (".ambertide-" + ended + "-names-101leica"),
                   old3 = out / "DCIM" / "101LEICA" / (".ambertide-" + ended + "-names-L1000001.DNG"),
                   young = out / "DCIM" / (".ambertide-" + ended + "-names-100leica"),
                   onTheCard = work / "card" / "DCIM" / "100LEICA" / (".ambertide-" + ended + "-names-L1000005.RAW");
    fs::create_directories(out / "DCIM" / "101LEICA");
    for (const fs::path& file : {old1, old2, old3, young, onTheCard}) testsupport::writeText(file, "");
    for (const fs::path& file : {old1, old2, old3})
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(2));

    const RunResult r = run({"-a", "-i", "card", "-o", "out"});
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    std::string removed;
    for (const fs::path& file : {old1, old2, old3})
        removed += "Removed " + file.filename().string() + ", left by an interrupted run.\n";
    EXPECT_EQ(r.out.rfind(removed + "\nImage 1 of 3: DCIM/100LEICA/L1000001.RAW\n", 0), 0u) << r.out;
    for (const fs::path& file : {old1, old2, old3}) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(young)) << "changed within the hour";
    EXPECT_TRUE(fs::exists(onTheCard));
    std::vector<std::string> left = kMirrored;
    left.push_back(fs::relative(young, out).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(filesBelow(out), left);
}

}  // namespace

namespace {

// A pair is a RAW and a JPG of one folder, and a calibration takes one image
// however many folders the run walks.
TEST_F(CardTree, PairsAndCalibrationsStayWithinTheirRules) {
    makeCard(false);
    const fs::path dcim = work / "card" / "DCIM";
    fs::rename(dcim / "101LEICA" / "L1000001.jpg", dcim / "100LEICA" / "L1000001.jpg");
    RunResult r = run({"-a", "-i", "card", "-o", "card"});
    EXPECT_EQ(r.out, cardRun({"", "L1000001.JPG: Error #0010: Unable to find JPG file.\n",
                              "File MISC/L1000002.DNG already exists!\n" + kItself},
                             "1 converted, 1 skipped (DNG exists, use -r to overwrite), 1 failed"));
    EXPECT_EQ(r.exitStatus, 10);
    EXPECT_FALSE(fs::exists(dcim / "101LEICA" / "L1000001.DNG"));

    r = run({"-a", "-sd", "-r", "-i", "card/DCIM"});
    EXPECT_EQ(r.out, "\nImage 1 of 2: 100LEICA/L1000001.RAW\n\n"
                     "No pixel lines listed for camera No.3106012.\n"
                     "Error #0015: Too many images for creating sensor level reference.\n"
                     "-sd measures one dark frame: name that one image (-i card/DCIM/100LEICA/L1000001).\n");
    EXPECT_EQ(r.exitStatus, 15);
    EXPECT_FALSE(fs::exists(programDir / "sensdb.ini"));
}

}  // namespace

#endif  // _WIN32
