// ambertide --verify through the built program: files it wrote (plain, -z,
// a repair) are OK, one with a raw byte changed is DAMAGED, the camera's own
// DNG has NO DIGEST and a file that is no DNG says so; the closing line
// counts them and the exit status is 0 only when every file with a digest
// is whole. Nothing is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliTestSupport.h"
#include "RepairSupport.h"
#include "support/TestSupport.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;
using testsupport::RunResult;

namespace {

class Verify : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(in_);
        fs::create_directories(prog_);
        ASSERT_TRUE(fixtures::writePair(in_, "L1000001", fixtures::PairSpec{}));
        ASSERT_TRUE(testsupport::writeBytes(in_ / "L1000002.DNG", repairtest::defaultCameraDng()));
        for (const auto& [folder, options] :
             std::vector<std::pair<std::string, std::vector<std::string>>>{{"plain", {}}, {"z", {"-z"}}}) {
            fs::create_directories(root_ / "card" / folder);
            std::vector<std::string> args{"-i", in_.string(), "-o", (root_ / "card" / folder).string()};
            args.insert(args.end(), options.begin(), options.end());
            const RunResult run = testsupport::runProgram(prog_, args);
            ASSERT_EQ(run.exitStatus, 0) << run.out;
        }
    }

    RunResult verify(const std::vector<std::string>& paths) {
        std::vector<std::string> args{"--verify"};
        args.insert(args.end(), paths.begin(), paths.end());
        return testsupport::runProgram(prog_, args);
    }

    testsupport::TempDir tmp_;
    fs::path root_ = tmp_.path();
    fs::path in_ = root_ / "in";
    fs::path prog_ = root_ / "prog";
};

TEST_F(Verify, TellsWholeFilesDamagedOnesAndThoseItCannotCheck) {
    const fs::path card = root_ / "card";
    RunResult run = verify({card.string(), "-a"});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    // Below the folder given, the subfolders are shown with '/' on every system,
    // as the progress lines show them.
    const std::string plain = card.string() + "/plain/", z = card.string() + "/z/";
    EXPECT_EQ(run.out, plain + "L1000001.DNG: OK\n" + plain + "L1000002.DNG: OK\n" + z + "L1000001.DNG: OK\n" + z +
                           "L1000002.DNG: OK\n" +
                           "Verified: 4 OK, 0 damaged, 0 without digest, 0 not checked, 0 not DNG.\n");

    // One raw byte changed in a plain and in a compressed file (whose
    // tiles then decode to other samples or not at all).
    for (const fs::path& file : {card / "plain" / "L1000001.DNG", card / "z" / "L1000002.DNG"}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(io::readWholeFile(file.string(), bytes));
        bytes[bytes.size() / 2] ^= 0x10;
        ASSERT_TRUE(testsupport::writeBytes(file, bytes));
    }
    ASSERT_TRUE(testsupport::writeBytes(card / "plain" / "L1000003.DNG", repairtest::defaultCameraDng()));
    testsupport::writeText(card / "plain" / "NOTES.DNG", "not a picture\n");
    const std::string plainGiven = (card / "plain").string();
    run = verify({plainGiven, (card / "z" / "L1000002.DNG").string()});
    EXPECT_EQ(run.exitStatus, 17) << run.out;
    EXPECT_EQ(clitest::linesWith(run.out, ": "),
              (std::set<std::string>{plainGiven + "/L1000001.DNG: DAMAGED: raw data does not match its digest",
                                     plainGiven + "/L1000002.DNG: OK", plainGiven + "/L1000003.DNG: NO DIGEST",
                                     plainGiven + "/NOTES.DNG: NOT A DNG",
                                     (card / "z" / "L1000002.DNG").string() + ": DAMAGED: raw data does not match its digest",
                                     "Verified: 1 OK, 2 damaged, 1 without digest, 0 not checked, 1 not DNG."}))
        << run.out;
}

// A file without digest or no DNG at all is not a failure of the check.
TEST_F(Verify, FilesWithoutDigestAreNoFailure) {
    const RunResult run = verify({(in_ / "L1000002.DNG").string(), (in_ / "L1000001.JPG").string()});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_NE(run.out.find("L1000002.DNG: NO DIGEST\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("L1000001.JPG: NOT A DNG\n"), std::string::npos) << run.out;
}

}  // namespace
