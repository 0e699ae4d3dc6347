#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "CliTestSupport.h"
#include "cli/ImageLoop.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

using testsupport::TempDir;

namespace {

// What the loop handed to the branches, in order.
struct Call {
    std::string branch;
    std::string name;
    std::vector<std::string> listAtCall;
};
std::vector<Call> calls;
int conversionResult = 0;
int repairResult = 0;
std::string throwingImage;  // the branch throws for this base name, after an open step line

void throwFor(const std::string& name, Console& console) {
    if (name != throwingImage) return;
    console.print("Writing image data...");
    if (name == "b") throw std::bad_alloc();
    throw std::runtime_error("any other exception");
}

int fakeConversion(const RunConfig& cfg, const std::string& name, const LensDatabase&, SensorDatabase&,
                   Console& console) {
    calls.push_back({"conversion", name, cfg.fileList});
    throwFor(name, console);
    return conversionResult;
}
int fakeRepair(const RunConfig& cfg, const std::string& name, const LensDatabase&, SensorDatabase&,
               Console& console) {
    calls.push_back({"repair", name, cfg.fileList});
    throwFor(name, console);
    return repairResult;
}

class ImageLoop : public testing::Test {
protected:
    ImageLoop() : lenses(dir.dir()), sensors(dir.dir()) {
        calls.clear();
        conversionResult = repairResult = 0;
        throwingImage.clear();
        cfg.inputDir = cfg.outputDir = dir.dir();
    }

    int run() {
        testing::internal::CaptureStdout();
        int status = processImages(cfg, lenses, sensors, errors, ImageBranches{fakeConversion, fakeRepair});
        out = testing::internal::GetCapturedStdout();
        return status;
    }

    TempDir dir;
    RunConfig cfg;
    LensDatabase lenses;
    SensorDatabase sensors;
    Console errors;
    std::string out;
};

TEST_F(ImageLoop, SingleImageProgressLineAndHandOff) {
    cfg.fileList = {"L1000001.RAW"};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "\nImage: L1000001.RAW\n\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].branch, "conversion");
    EXPECT_EQ(calls[0].name, "L1000001");
    // The branch gets the base name; the run's list stays as it was found.
    EXPECT_EQ(calls[0].listAtCall, std::vector<std::string>{"L1000001.RAW"});
}

TEST_F(ImageLoop, NumberedProgressAndBranchByExtension) {
    cfg.fileList = {"a.b.RAW", "L1000002.DNG", "NODOT", "x.raw"};
    repairResult = 19;  // a failed repair does not end the run
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out,
              "\nImage 1 of 4: a.b.RAW\n\n"
              "\nImage 2 of 4: L1000002.DNG\n\n"
              "\nImage 3 of 4: NODOT\n\n"
              "\nImage 4 of 4: x.raw\n\n");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].branch, "conversion");
    EXPECT_EQ(calls[0].name, "a.b");
    EXPECT_EQ(calls[1].branch, "repair");
    EXPECT_EQ(calls[1].name, "L1000002");
    EXPECT_EQ(calls[2].branch, "repair");
    EXPECT_EQ(calls[2].name, "NODOT");
    EXPECT_EQ(calls[3].branch, "repair");  // extensions are case-sensitive
    EXPECT_EQ(calls[3].name, "x");
    EXPECT_EQ(cfg.fileList, (std::vector<std::string>{"a.b.RAW", "L1000002.DNG", "NODOT", "x.raw"}));
}

TEST_F(ImageLoop, ExistingDngIsSkippedUnlessRefresh) {
    cfg.outputDir = dir.dir() + "out/";
    std::filesystem::create_directory(dir / "out");
    clitest::makeFile(dir / "out" / "L1000001.DNG");
    clitest::makeFile(dir / "L1000002.DNG", 10);  // beside the input only: not in the output folder
    cfg.fileList = {"L1000001.RAW", "L1000002.DNG", "L1000001.DNG"};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out,
              "\nImage 1 of 3: L1000001.RAW\n\n"
              "File L1000001.DNG already exists!\n"
              "\nImage 2 of 3: L1000002.DNG\n\n"
              "\nImage 3 of 3: L1000001.DNG\n\n"
              "File L1000001.DNG already exists!\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].branch, "repair");
    EXPECT_EQ(calls[0].name, "L1000002");

    calls.clear();
    cfg.refresh = true;
    cfg.fileList = {"L1000001.RAW", "L1000001.DNG"};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "\nImage 1 of 2: L1000001.RAW\n\n\nImage 2 of 2: L1000001.DNG\n\n");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].branch, "conversion");
    EXPECT_EQ(calls[1].branch, "repair");
}

TEST_F(ImageLoop, EmptyOutputFolderMeansTheWorkingFolder) {
    clitest::makeFile(dir / "L1000001.DNG");
    clitest::WorkingFolder cwd(dir.path());
    cfg.inputDir = cfg.outputDir = "";
    cfg.fileList = {"L1000001.RAW"};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "\nImage: L1000001.RAW\n\nFile L1000001.DNG already exists!\n");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ImageLoop, ConversionResultEndsTheRun) {
    cfg.fileList = {"a.RAW", "b.RAW", "c.DNG"};
    conversionResult = 15;
    EXPECT_EQ(run(), 15);
    EXPECT_EQ(out, "\nImage 1 of 3: a.RAW\n\n");
    ASSERT_EQ(calls.size(), 1u);
}

TEST_F(ImageLoop, AnExceptionBecomesTheImagesErrorLineAndTheRunGoesOn) {
    for (const char* image : {"b", "c"}) {
        SCOPED_TRACE(image);
        calls.clear();
        throwingImage = image;
        cfg.fileList = {"a.RAW", "b.RAW", "c.DNG", "d.RAW"};
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(calls.size(), 4u);
        const std::string line = std::string("Writing image data...\n") + image + ".DNG: Error #0020: Unable to write DNG file.\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_NE(out.find("Image 4 of 4: d.RAW"), std::string::npos) << out;
    }
}

TEST_F(ImageLoop, ChecksBeforeTheFirstImage) {
    testing::internal::CaptureStdout();
    // No image: the usage.
    EXPECT_EQ(checkBeforeImages(cfg, lenses, errors), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), clitest::usageText());

    // -l with an empty lens database comes first, even with no image.
    cfg.lensFix = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(checkBeforeImages(cfg, lenses, errors), 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error #0012: Missing lens database file lensdb.ini.\n");

    cfg.fileList = {"a.RAW"};
    lenses.lenses["000110"].model = "X";
    testing::internal::CaptureStdout();
    EXPECT_EQ(checkBeforeImages(cfg, lenses, errors), 0);
    cfg.lensFix = false;
    lenses.lenses.clear();
    EXPECT_EQ(checkBeforeImages(cfg, lenses, errors), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
