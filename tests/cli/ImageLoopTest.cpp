#include <gtest/gtest.h>

#include <map>
#include <mutex>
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
    unsigned threads = 0;  // the threads of the run's scheduler the image works on
};
std::vector<Call> calls;
std::mutex callsMutex;  // the branches may run on several workers at once

void record(const std::string& branch, const std::string& name, const RunConfig& cfg) {
    const std::lock_guard<std::mutex> lock(callsMutex);
    calls.push_back({branch, name, clitest::namesOf(cfg.images),
                     cfg.write.scheduler ? cfg.write.scheduler->threads() : 0u});
}
// What a branch returns for a file name; without an entry the image went well.
std::map<std::string, ImageResult> results;
std::string throwingImage;  // the branch throws for this file name, after an open step line

void throwFor(const std::string& name, Console& console) {
    if (name != throwingImage) return;
    console.print("Writing image data...");
    if (name == "b.RAW") throw std::bad_alloc();
    throw std::runtime_error("any other exception");
}

ImageResult resultFor(const std::string& name, ImageResult fine) {
    const auto it = results.find(name);
    return it == results.end() ? fine : it->second;
}
ImageResult fakeConversion(const ImageJob& job) {
    record("conversion", job.entry.name, job.cfg);
    throwFor(job.entry.name, job.console);
    return resultFor(job.entry.name, ImageResult::converted());
}
ImageResult fakeRepair(const ImageJob& job) {
    record("repair", job.entry.name, job.cfg);
    throwFor(job.entry.name, job.console);
    return resultFor(job.entry.name, ImageResult::repaired());
}

class ImageLoop : public testing::Test {
protected:
    ImageLoop() : lenses(dir.dir()), sensors(dir.dir()) {
        calls.clear();
        results.clear();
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
    cfg.images = clitest::entriesIn(cfg.inputDir, {"L1000001.RAW"});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "\nImage: L1000001.RAW\n\n\nDone: 1 converted.\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].branch, "conversion");
    EXPECT_EQ(calls[0].name, "L1000001.RAW");
    EXPECT_EQ(calls[0].listAtCall, std::vector<std::string>{"L1000001.RAW"});
}

TEST_F(ImageLoop, NumberedProgressAndBranchByExtensionInAnyCase) {
    cfg.images = clitest::entriesIn(cfg.inputDir, {"a.b.RAW", "L1000002.DNG", "NODOT", "x.raw", "y.Raw"});
    results["L1000002.DNG"] = ImageResult::failed(ImageWork::Repair, ErrorCode::NotCameraDng);  // does not end the run
    EXPECT_EQ(run(), 19);
    EXPECT_EQ(out,
              "\nImage 1 of 5: a.b.RAW\n\n"
              "\nImage 2 of 5: L1000002.DNG\n\n"
              "\nImage 3 of 5: NODOT\n\n"
              "\nImage 4 of 5: x.raw\n\n"
              "\nImage 5 of 5: y.Raw\n\n"
              "\nDone: 3 converted, 1 repaired, 1 failed.\n");
    std::vector<std::string> seen;
    for (const Call& c : calls) seen.push_back(c.branch + " " + c.name);
    EXPECT_EQ(seen, (std::vector<std::string>{"conversion a.b.RAW", "repair L1000002.DNG", "repair NODOT",
                                              "conversion x.raw", "conversion y.Raw"}));
}

// Every image works on the run's one scheduler: with 8 workers on 16
// processors its 16 threads work on the images and their steps; one image,
// or a calibration, which runs its images one after the other, is worked on
// by the loop's thread and 15 more.
TEST_F(ImageLoop, EveryImageWorksOnTheRunsScheduler) {
    cfg.processors = 16;
    cfg.workers = 8;
    struct Case {
        std::vector<std::string> files;
        bool calibration;
        unsigned threads;
    };
    for (const Case& c : std::vector<Case>{{{"a.RAW", "b.RAW", "c.RAW", "d.RAW", "e.RAW", "f.RAW", "g.RAW", "h.RAW",
                                             "i.RAW", "j.DNG"},
                                            false,
                                            16},
                                           {{"a.RAW", "b.DNG", "c.RAW"}, false, 16},
                                           {{"a.RAW"}, false, 15},
                                           {{"a.RAW", "b.RAW"}, true, 15}}) {
        calls.clear();
        cfg.images = clitest::entriesIn(cfg.inputDir, c.files);
        cfg.darkFieldCreate = c.calibration;
        (void)run();
        ASSERT_EQ(calls.size(), c.files.size());
        for (const Call& call : calls) EXPECT_EQ(call.threads, c.threads) << call.name;
    }
}

// The exit status is the error of the first image that failed, in listing
// order; the closing line counts every outcome.
TEST_F(ImageLoop, FirstFailureInListingOrderIsTheExitStatus) {
    cfg.images = clitest::entriesIn(cfg.inputDir, {"a.RAW", "b.RAW", "c.RAW", "d.DNG"});
    results["b.RAW"] = ImageResult::failed(ImageWork::Conversion, ErrorCode::JpgNotFound);
    results["c.RAW"] = ImageResult::failed(ImageWork::Conversion, ErrorCode::DngWriteFailed);
    results["d.DNG"] = ImageResult::failed(ImageWork::Repair, ErrorCode::DngDamaged);
    EXPECT_EQ(run(), 10);
    EXPECT_NE(out.find("\nImage 4 of 4: d.DNG\n\n\nDone: 1 converted, 3 failed.\n"), std::string::npos) << out;
}

TEST_F(ImageLoop, ExistingDngIsSkippedUnlessRefresh) {
    cfg.outputDir = dir.dir() + "out/";
    std::filesystem::create_directory(dir / "out");
    clitest::makeFile(dir / "out" / "L1000001.DNG");
    clitest::makeFile(dir / "L1000002.DNG", 10);  // beside the input only: not in the output folder
    cfg.images = clitest::entriesIn(cfg.inputDir, {"L1000001.RAW", "L1000002.DNG", "L1000001.DNG", "L1000001.raw"});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out,
              "\nImage 1 of 4: L1000001.RAW\n\n"
              "File L1000001.DNG already exists!\n"
              "\nImage 2 of 4: L1000002.DNG\n\n"
              "\nImage 3 of 4: L1000001.DNG\n\n"
              "File L1000001.DNG already exists!\n"
              "\nImage 4 of 4: L1000001.raw\n\n"
              "File L1000001.DNG already exists!\n"
              "\nDone: 1 repaired, 3 skipped (DNG exists, use -r to overwrite).\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].branch, "repair");
    EXPECT_EQ(calls[0].name, "L1000002.DNG");

    calls.clear();
    cfg.refresh = true;
    cfg.images = clitest::entriesIn(cfg.inputDir, {"L1000001.RAW", "L1000001.DNG"});
    // With -r the first image's DNG is written anew, and the second may not
    // put another picture in its place.
    EXPECT_EQ(run(), 27);
    EXPECT_EQ(out, "\nImage 1 of 2: L1000001.RAW\n\n\nImage 2 of 2: L1000001.DNG\n\n"
                   "L1000001.DNG: Error #0027: DNG file would replace another picture: " +
                       cfg.outputDir + "L1000001.DNG is the DNG of " + cfg.inputDir + "L1000001.RAW.\n"
                   "\nDone: 1 converted, 1 failed.\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].branch, "conversion");
}

TEST_F(ImageLoop, EmptyOutputFolderMeansTheWorkingFolder) {
    clitest::makeFile(dir / "L1000001.DNG");
    clitest::WorkingFolder cwd(dir.path());
    cfg.inputDir = cfg.outputDir = "";
    cfg.images = clitest::entriesIn(cfg.inputDir, {"L1000001.RAW"});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out, "\nImage: L1000001.RAW\n\nFile L1000001.DNG already exists!\n"
                   "\nDone: 1 skipped (DNG exists, use -r to overwrite).\n");
    EXPECT_TRUE(calls.empty());
}

// An error that ends the run leaves the loop at once, without a closing line.
TEST_F(ImageLoop, AnErrorThatEndsTheRunIsItsStatus) {
    cfg.images = clitest::entriesIn(cfg.inputDir, {"a.DNG", "b.RAW", "c.RAW"});
    results["a.DNG"] = ImageResult::failed(ImageWork::Repair, ErrorCode::DarkfieldFromDng);
    ImageResult endsRun = ImageResult::converted();
    endsRun.endRun(ErrorCode::TooManyImages);
    results["b.RAW"] = endsRun;
    EXPECT_EQ(run(), 15);
    EXPECT_EQ(out, "\nImage 1 of 3: a.DNG\n\n\nImage 2 of 3: b.RAW\n\n");
    ASSERT_EQ(calls.size(), 2u);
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

    cfg.images = clitest::entriesIn(cfg.inputDir, {"a.RAW"});
    lenses.lenses["000110"].model = "X";
    testing::internal::CaptureStdout();
    EXPECT_EQ(checkBeforeImages(cfg, lenses, errors), 0);
    cfg.lensFix = false;
    lenses.lenses.clear();
    EXPECT_EQ(checkBeforeImages(cfg, lenses, errors), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ImageLoop, AnExceptionBecomesTheImagesErrorLineAndTheRunGoesOn) {
    for (const char* image : {"b.RAW", "c.DNG"}) {
        SCOPED_TRACE(image);
        calls.clear();
        throwingImage = image;
        cfg.images = clitest::entriesIn(cfg.inputDir, {"a.RAW", "b.RAW", "c.DNG", "d.RAW"});
        run();
        EXPECT_EQ(calls.size(), 4u);
        const std::string base = std::string(image).substr(0, 1);
        const std::string line = "Writing image data...\n" + base + ".DNG: Error #0020: Unable to write DNG file.\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_NE(out.find("Image 4 of 4: d.RAW"), std::string::npos) << out;
    }
}

}  // namespace

namespace {

// Images that would write one DNG are worked on one after the other; the
// same name in two folders is two DNGs.
TEST(ImageWorkers, OnlyImagesOfOneDngKeepEachOtherWaiting) {
    RunConfig cfg;
    cfg.workers = 4;
    cfg.inputDir = cfg.outputDir = "card/";
    const ImageEntry first{"card/100LEICA/", "L1000001.RAW", "100LEICA/"};
    const ImageEntry other{"card/101LEICA/", "L1000001.raw", "101LEICA/"};
    const ImageEntry dng{"card/100LEICA/", "L1000001.DNG", "100LEICA/"};
    cfg.images = {first, other};
    EXPECT_EQ(imageWorkers(cfg, planOutputs(cfg)), 4u);
    cfg.images = {first, other, dng};
    EXPECT_EQ(imageWorkers(cfg, planOutputs(cfg)), 1u);
}

}  // namespace
