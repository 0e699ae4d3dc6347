// The raw image digest of every file the program writes, as the DNG SDK's
// validator checks it: silent on conversions and repairs with every option
// that changes where or how the raw image is stored or what its samples
// are, and reporting a file whose raw image has one byte changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CliTestSupport.h"
#include "RepairSupport.h"
#include "support/GreyImage.h"
#include "support/TestSupport.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;
using testsupport::RunResult;

namespace {

// A pair with its BIA and the camera's picture as its JPG, and a camera DNG
// with a JPG beside it, converted and repaired with each set of options into
// a folder of its own. Made once.
class DigestFiles {
public:
    DigestFiles() {
        fs::create_directories(root_ / "prog");
        fs::create_directories(root_ / "in");
        fixtures::PairSpec pair;
        pair.jpeg.picture = fixtures::cameraPictureJpeg();
        pair.bia = fixtures::RawSpec{};
        EXPECT_TRUE(fixtures::writePair(root_ / "in", "L1000001", pair));
        EXPECT_TRUE(testsupport::writeBytes(root_ / "in" / "L1000002.DNG", repairtest::defaultCameraDng()));
        EXPECT_TRUE(testsupport::writeBytes(root_ / "in" / "L1000002.JPG", fixtures::cameraPictureJpeg()));
        std::string sensors;
        for (const uint32_t camera : {fixtures::ExifValues{}.makerNote.serialNumber, fixtures::CameraDngValues{}.serialNumber})
            sensors += "[" + std::to_string(camera) + "]\nLine = 1200\nLevelCorrection = 3.5\nLevelCorrection = -2\n";
        testsupport::writeText(root_ / "prog" / "sensdb.ini", sensors);
        const std::vector<std::vector<std::string>> sets = {
            {}, {"-p"}, {"-e"}, {"-z"}, {"-z", "-p"}, {"-e", "-z"}, {"-e", "-s"}, {"-s"}, {"-s", "-z"}, {"-sb"}, {"-b"},
            {"-c", "-p"},
        };
        for (const auto& options : sets) {
            std::string name = "plain";
            if (!options.empty()) name.clear();
            for (const std::string& o : options) name += o;
            const fs::path out = root_ / name;
            fs::create_directories(out);
            std::vector<std::string> args{"-i", (root_ / "in").string(), "-o", out.string()};
            args.insert(args.end(), options.begin(), options.end());
            const RunResult run = testsupport::runProgram(root_ / "prog", args);
            EXPECT_EQ(run.exitStatus, 0) << name << "\n" << run.out;
            for (const char* file : {"L1000001.DNG", "L1000002.DNG"}) files_.push_back(out / file);
        }
    }

    [[nodiscard]] const std::vector<fs::path>& all() const { return files_; }
    [[nodiscard]] fs::path file(const std::string& set, const std::string& name) const {
        return root_ / set / (name + ".DNG");
    }
    [[nodiscard]] fs::path scratch(const std::string& name) const { return root_ / name; }

private:
    testsupport::TempDir tmp_;
    fs::path root_ = tmp_.path();
    std::vector<fs::path> files_;
};

const DigestFiles& files() {
    static const DigestFiles made;
    return made;
}

std::set<std::string> sdkComplaints(const fs::path& sdk, const fs::path& file) {
    const RunResult run = testsupport::runCommand({sdk.string(), file.string()});
    return clitest::linesWith(run.err, "***");
}

TEST(RawDigest, TheDngSdkFindsEveryDigestRight) {
    const fs::path sdk = testsupport::dngValidatePath();
    if (sdk.empty()) GTEST_SKIP() << "dng_validate not found at ../shared/tools/dng_validate nor on PATH";
    for (const fs::path& file : files().all()) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(io::readWholeFile(file.string(), bytes)) << file;
        const auto ifd0 = dngcheck::readDirectory(io::ByteReader(bytes), 8);
        ASSERT_EQ(ifd0.entries.count(tag::NewRawImageDigest), 1u) << file;
        EXPECT_EQ(ifd0.entries.at(tag::RawDataUniqueID).data.size(), 16u) << file;
        EXPECT_EQ(sdkComplaints(sdk, file), std::set<std::string>{}) << file;
    }
}

// The raw image is each of these files' last block; one of its bytes
// changed must show.
TEST(RawDigest, TheDngSdkReportsARawImageWithOneByteChanged) {
    const fs::path sdk = testsupport::dngValidatePath();
    if (sdk.empty()) GTEST_SKIP() << "dng_validate not found at ../shared/tools/dng_validate nor on PATH";
    for (const auto& [set, name] : {std::pair<std::string, std::string>{"plain", "L1000001"}, {"-p", "L1000001"},
                                    {"plain", "L1000002"}, {"-s", "L1000002"}}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(io::readWholeFile(files().file(set, name).string(), bytes));
        ASSERT_GT(bytes.size(), 5000u);
        bytes[bytes.size() - 4321] ^= 1;
        const fs::path damaged = files().scratch(set + "-" + name + "-damaged.DNG");
        ASSERT_TRUE(testsupport::writeBytes(damaged, bytes));
        EXPECT_EQ(sdkComplaints(sdk, damaged),
                  std::set<std::string>{"*** Error: NewRawImageDigest does not match raw image ***"})
            << set << " " << name;
    }
}

}  // namespace
