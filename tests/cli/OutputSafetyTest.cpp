// Where a run meets its own outputs, folders it may not search, a Mac's
// litter and a card it may not write, through the built program. Every case
// runs once with -j 1 and once with -j 8, each on a tree of its own: the
// lines, the files and the exit status must be the same.
//
// Run as the superuser, the program runs as the unprivileged user 65534 where
// permission bits must stop it as they stop a photographer.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(OutputSafety, NeedsPosixMachinery) {
    GTEST_SKIP() << "builds its cases with links, permission bits and another user, which Windows does not have";
}
#else

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/FileNames.h"
#include "dng/CameraDngReader.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::TempDir;

constexpr long kOtherUser = 65534;

// Every file below root (links not followed) with its digest; folders as "/".
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            files[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            files[name] = "/";
        else
            files[name] = testsupport::sha256OfFile(it->path());
    }
    return files;
}

// What one run did: what it printed, how it ended, and the tree after it.
struct Outcome {
    fs::path work;  // the working folder of the run
    RunResult run;
    std::map<std::string, std::string> tree;
};

class OutputSafety : public testing::Test {
protected:
    // Builds a case's tree in an empty working folder.
    using Build = std::function<void(const fs::path& work)>;

    // Builds the case twice and runs it with -j 1 and with -j 8 in the
    // working folder; the two must print, write and end alike. Returns the
    // outcome of -j 1. asOtherUser: as user 65534 when this is the superuser.
    Outcome runBoth(const Build& build, const std::vector<std::string>& args, bool asOtherUser = false) {
        Outcome outcomes[2];
        const char* workers[2] = {"1", "8"};
        ++runs;
        for (int i = 0; i < 2; ++i) {
            const fs::path work = workBase.path() / (std::to_string(runs) + "-j" + workers[i]);
            fs::create_directory(work);
            outcomes[i].work = work;
            build(work);
            std::vector<std::string> withWorkers = args;
            withWorkers.insert(withWorkers.end(), {"-j", workers[i]});
            const long user = asOtherUser && ::geteuid() == 0 ? kOtherUser : -1;
            if (user >= 0) openTo(work);
            outcomes[i].run = testsupport::runProgramAs(user, programDir.path(), withWorkers, work);
            restorePermissions();
            outcomes[i].tree = treeOf(work);
        }
        EXPECT_EQ(outcomes[0].run.out, outcomes[1].run.out);
        EXPECT_EQ(outcomes[0].run.exitStatus, outcomes[1].run.exitStatus);
        EXPECT_EQ(outcomes[0].tree, outcomes[1].tree);
        return outcomes[0];
    }
    // Runs the case as runBoth does and checks what -j 1 printed and its exit status.
    Outcome expectRun(const Build& build, const std::vector<std::string>& args, const std::string& out, int status,
                      bool asOtherUser = false) {
        Outcome o = runBoth(build, args, asOtherUser);
        EXPECT_EQ(o.run.out, out);
        EXPECT_EQ(o.run.exitStatus, status);
        return o;
    }

    // A folder whose mode is changed for the run and put back after it.
    void setMode(const fs::path& folder, fs::perms mode) {
        changed.push_back(folder);
        fs::permissions(folder, mode);
    }

    // False when this is the superuser and user 65534 cannot run the program
    // (a build tree it may not reach).
    bool otherUserCanRun() {
        return ::geteuid() != 0 || testsupport::userCanRunProgram(kOtherUser);
    }

    void SetUp() override {
        for (const TempDir* dir : {&programDir, &workBase}) fs::permissions(dir->path(), kOpen);
    }
    ~OutputSafety() override { restorePermissions(); }

    TempDir programDir;  // where the program looks for its databases
    TempDir workBase;    // a working folder for each run
    int runs = 0;        // the cases run so far

private:
    static constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec;

    // The tree and everything in it may be read by the other user, and the
    // folders written (unless a case closes them).
    static void openTo(const fs::path& work) {
        const auto own = [](const fs::path& p) {
            EXPECT_EQ(::lchown(p.c_str(), static_cast<uid_t>(kOtherUser), static_cast<gid_t>(kOtherUser)), 0) << p;
        };
        own(work);
        for (auto it = fs::recursive_directory_iterator(work); it != fs::recursive_directory_iterator(); ++it)
            own(it->path());
    }
    void restorePermissions() {
        std::error_code ec;
        for (const fs::path& folder : changed) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    std::vector<fs::path> changed;
};

TEST_F(OutputSafety, MacLitterBesideThePicturesIsNoImage) {
    const Build card = [](const fs::path& work) {
        fs::create_directories(work / "card" / "DCIM" / "100LEICA");
        const fs::path folder = work / "card" / "DCIM" / "100LEICA";
        ASSERT_TRUE(fixtures::writePair(folder, "L1000001", {}));
        // A Mac's AppleDouble files: a few kilobytes of its own data.
        for (const char* name : {"._L1000001.RAW", "._L1000001.JPG", "._L1000002.DNG"})
            testsupport::writeText(folder / name, std::string(4096, 'm'));
        fs::resize_file(folder / "._L1000002.DNG", 10575296);
        // Any other name beginning with a dot is still an image.
        ASSERT_TRUE(fixtures::writePair(folder, ".L1000003", {}));
    };
    const Outcome o = expectRun(card, {"-i", "card", "-a"},
                                "\nImage 1 of 2: DCIM/100LEICA/.L1000003.RAW\n\n"
                                "\nImage 2 of 2: DCIM/100LEICA/L1000001.RAW\n\n"
                                "\nDone: 2 converted.\n",
                                0);
    EXPECT_EQ(o.tree.count("card/DCIM/100LEICA/L1000001.DNG"), 1u);
    EXPECT_EQ(o.tree.count("card/DCIM/100LEICA/._L1000001.DNG"), 0u);

    // Named on its own, such a file is no supported RAW file either.
    expectRun(card, {"-i", "card/DCIM/100LEICA/._L1000001.RAW"},
              "Error #0002: Given input (-i) is not a folder or supported RAW file.\n", 2);
}

TEST_F(OutputSafety, AnOutputFolderThatCannotBeSearchedHidesNoDng) {
    if (!otherUserCanRun()) GTEST_SKIP() << "the unprivileged user cannot run the built program here";
    const Build closedOutput = [this](const fs::path& work) {
        fs::create_directories(work / "in");
        fs::create_directories(work / "out");
        ASSERT_TRUE(fixtures::writePair(work / "in", "L1000001", {}));
        setMode(work / "out", fs::perms::owner_read | fs::perms::owner_write);
    };
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-r"}}) {
        std::vector<std::string> args{"-i", "in", "-o", "out"};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome o = expectRun(closedOutput, args,
                                    "\nImage: L1000001.RAW\n\n"
                                    "out/: Error #0026: Unable to create output folder: Permission denied.\n"
                                    "\nDone: 1 failed.\n",
                                    26, true);
        EXPECT_EQ(o.tree.count("out/L1000001.DNG"), 0u);
    }
}

TEST_F(OutputSafety, ACameraDngThatCannotBeRewrittenOnAReadOnlyCardIsOneErrorLine) {
    if (!otherUserCanRun()) GTEST_SKIP() << "the unprivileged user cannot run the built program here";
    const Build readOnlyCard = [this](const fs::path& work) {
        fs::create_directories(work / "card");
        ASSERT_TRUE(fixtures::writeCameraDng(work / "card" / "L1000002.DNG"));
        setMode(work / "card", fs::perms::owner_read | fs::perms::owner_exec);
    };
    expectRun(readOnlyCard, {"-i", "card", "-r"},
              "\nImage: L1000002.DNG\n\n"
              "L1000002.DNG: Error #0020: Unable to write DNG file: card/L1000002.DNG: Permission denied.\n"
              "\nDone: 1 failed.\n",
              20, true);
}

// A pair and a camera DNG of one name, as the camera and a copying tool
// may leave them side by side, in folder.
void writePairAndCameraDng(const fs::path& folder) {
    fs::create_directories(folder);
    ASSERT_TRUE(fixtures::writePair(folder, "L1000001", {}));
    ASSERT_TRUE(fixtures::writeCameraDng(folder / "L1000001.DNG"));
}

// True when file is a DNG that the repair takes: one the camera wrote (or its
// repair), not a conversion.
bool isCameraDng(const fs::path& file) {
    return readCameraDng(file.parent_path().string() + "/", file.filename().string()).ok();
}

const std::string kWouldReplace = "L1000001.DNG: Error #0027: DNG file would replace another picture: ";

TEST_F(OutputSafety, AConversionNeverReplacesACameraDngOfTheRun) {
    const Build card = [](const fs::path& work) { writePairAndCameraDng(work / "in"); };
    // However the output folder is spelled, the camera DNG is repaired in
    // place, and the pair's DNG would take its place: the pair fails.
    for (const char* const out : {"in", "./in", "in/../in/"}) {
        const std::string dng = io::withSeparator(out, io::Separators::SlashOnly) + "L1000001.DNG";
        const Outcome o = expectRun(card, {"-i", "in", "-o", out, "-r"},
                                    "\nImage 1 of 2: L1000001.DNG\n\n\nImage 2 of 2: L1000001.RAW\n\n" +
                                        kWouldReplace + dng +
                                        " is the input in/L1000001.DNG.\n\nDone: 1 repaired, 1 failed.\n",
                                    27);
        EXPECT_TRUE(isCameraDng(o.work / "in" / "L1000001.DNG"));
    }
    // Without -r both are skipped, as ever.
    expectRun(card, {"-i", "in"},
              "\nImage 1 of 2: L1000001.DNG\n\nFile L1000001.DNG already exists!\n"
              "That DNG is the input itself: -r repairs it in place, -o FOLDER writes the repaired copy there.\n"
              "\nImage 2 of 2: L1000001.RAW\n\nFile L1000001.DNG already exists!\n"
              "\nDone: 2 skipped (DNG exists, use -r to overwrite).\n",
              0);
}

TEST_F(OutputSafety, AnOutputFolderInsideTheCardIsNotScannedAndItsCameraDngsStay) {
    // in/L1000001.RAW would become in/sub/L1000001.DNG, a camera DNG that a
    // scan of the tree would take as an image of its own.
    const Build card = [](const fs::path& work) {
        fs::create_directories(work / "in" / "sub");
        ASSERT_TRUE(fixtures::writePair(work / "in", "L1000001", {}));
        ASSERT_TRUE(fixtures::writeCameraDng(work / "in" / "sub" / "L1000001.DNG"));
        ASSERT_TRUE(fixtures::writeCameraDng(work / "in" / "sub" / "L1000002.DNG"));
    };
    const Outcome o = expectRun(card, {"-i", "in", "-a", "-o", "in/sub", "-r"},
                                "\nImage: L1000001.RAW\n\n" + kWouldReplace +
                                    "in/sub/L1000001.DNG is a DNG the camera wrote.\n\nDone: 1 failed.\n",
                                27);
    EXPECT_TRUE(isCameraDng(o.work / "in" / "sub" / "L1000001.DNG"));
    EXPECT_EQ(o.tree.count("in/sub/sub"), 0u);

    // Two camera DNGs of one name: the first one's repair would replace the
    // second, which is no image of the run.
    const Build twoOfOneName = [](const fs::path& work) {
        fs::create_directories(work / "in" / "sub");
        ASSERT_TRUE(fixtures::writeCameraDng(work / "in" / "L1000001.DNG"));
        ASSERT_TRUE(fixtures::writeCameraDng(work / "in" / "sub" / "L1000001.DNG"));
    };
    expectRun(twoOfOneName, {"-i", "in", "-a", "-o", "in/sub", "-r"},
              "\nImage: L1000001.DNG\n\n" + kWouldReplace +
                  "in/sub/L1000001.DNG is a DNG the camera wrote.\n\nDone: 1 failed.\n",
              27);

    // What a run writes into the output folder inside the card, the next run
    // does not take for images.
    const Build cardWithOutput = [](const fs::path& work) {
        fs::create_directories(work / "in" / "out");
        ASSERT_TRUE(fixtures::writeCameraDng(work / "in" / "L1000002.DNG"));
        ASSERT_TRUE(fixtures::writeCameraDng(work / "in" / "out" / "L1000003.DNG"));
    };
    expectRun(cardWithOutput, {"-i", "in", "-a", "-o", "in/out"}, "\nImage: L1000002.DNG\n\n\nDone: 1 repaired.\n",
              0);
}

TEST_F(OutputSafety, AFolderNamedLikeADngFailsTheSameImageForEveryWorkerCount) {
    // in/A/L1000001.RAW writes out/A/L1000001.DNG, which the images of
    // in/A/L1000001.DNG/ need as a folder: they wait for it, in listing order.
    const Build card = [](const fs::path& work) {
        fs::create_directories(work / "in" / "A" / "L1000001.DNG");
        fs::create_directories(work / "out");
        ASSERT_TRUE(fixtures::writePair(work / "in" / "A", "L1000001", {}));
        for (const char* name : {"L1000002", "L1000003"})
            ASSERT_TRUE(fixtures::writePair(work / "in" / "A" / "L1000001.DNG", name, {}));
    };
    const std::string failed = "out/A/L1000001.DNG/: Error #0026: Unable to create output folder: Not a directory.\n";
    expectRun(card, {"-i", "in", "-a", "-o", "out"},
              "\nImage 1 of 3: A/L1000001.RAW\n\n"
              "\nImage 2 of 3: A/L1000001.DNG/L1000002.RAW\n\n" + failed +
                  "\nImage 3 of 3: A/L1000001.DNG/L1000003.RAW\n\n" + failed +
                  "\nDone: 1 converted, 2 failed.\n",
              26);
}

}  // namespace

#endif  // _WIN32
