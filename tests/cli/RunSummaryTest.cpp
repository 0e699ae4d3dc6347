// The closing line and the exit status of a run, from its images' results.
#include "cli/RunSummary.h"

#include <gtest/gtest.h>

namespace {

// Takes its argument by value, so the shared constants in the tests stay unmarked and one table
// row can hold both a marked and an unmarked copy of the same result.
ImageResult uncorrected(ImageResult result) {
    result.withoutSensorCorrections = true;
    return result;
}

// An empty notSaved means the calibration was saved; a code means it was not, and the code decides
// the wording: NotDarkFrame and DarkfieldFromDng read as refused, SensorDbWriteFailed and
// SensorDbMissing as failed. What became of the image itself is a separate part of the line, so a
// converted image still counts as converted.
ImageResult withCalibration(ImageResult result, std::optional<ErrorCode> notSaved) {
    if (notSaved)
        result.calibrationNotSaved(*notSaved);
    else
        result.calibrationSaved();
    return result;
}

TEST(RunSummary, TheClosingLineSaysWhatBecameOfImagesAndCalibration) {
    const ImageResult converted = ImageResult::converted();
    const ImageResult failed = ImageResult::failed(ImageWork::Conversion, ErrorCode::JpgNotFound);
    // A kind of result with no images is left out of the line rather than shown as 0. The wording
    // for missing corrections depends on how many of the written images lack them: with 2
    // converted and 1 marked it is "1 of them", with every written image marked it covers them
    // all, and skipped images do not count.
    const struct {
        std::vector<ImageResult> results;
        std::string line;
        // A failed image decides the status before a calibration error does: DngWriteFailed with
        // SensorDbWriteFailed gives 20, not 21. Missing corrections alone leave it at 0; the 14 in
        // the last row comes with the calibration's SensorDbMissing.
        int status;
    } cases[] = {
        {{converted, ImageResult::repaired(), ImageResult::skipped(), failed, failed},
         "Done: 1 converted, 1 repaired, 1 skipped (DNG exists, use -r to overwrite), 2 failed.\n", 10},
        {{withCalibration(converted, std::nullopt)}, "Done: 1 converted, calibration saved.\n", 0},
        {{withCalibration(ImageResult::skipped(), std::nullopt)},
         "Done: 1 skipped (DNG exists, use -r to overwrite), calibration saved.\n", 0},
        // Not a dark frame: the image is converted, the calibration refused.
        {{withCalibration(converted, ErrorCode::NotDarkFrame)}, "Done: 1 converted, calibration refused.\n", 24},
        {{withCalibration(ImageResult::repaired(), ErrorCode::DarkfieldFromDng)},
         "Done: 1 repaired, calibration refused.\n", 18},
        {{withCalibration(converted, ErrorCode::SensorDbWriteFailed)}, "Done: 1 converted, calibration failed.\n",
         21},
        // The image's own failure comes first.
        {{withCalibration(ImageResult::failed(ImageWork::Conversion, ErrorCode::DngWriteFailed),
                          ErrorCode::SensorDbWriteFailed)},
         "Done: 1 failed, calibration failed.\n", 20},
        // Corrections asked for and not made (error 14) are no run that went well.
        {{uncorrected(converted)}, "Done: 1 converted without sensor corrections.\n", 0},
        {{uncorrected(converted), uncorrected(ImageResult::repaired()), ImageResult::skipped()},
         "Done: 1 converted, 1 repaired, all without sensor corrections, 1 skipped (DNG exists, use -r to "
         "overwrite).\n",
         0},
        {{uncorrected(converted), converted}, "Done: 2 converted, 1 of them without sensor corrections.\n", 0},
        {{uncorrected(withCalibration(converted, ErrorCode::SensorDbMissing))},
         "Done: 1 converted without sensor corrections, calibration failed.\n", 14},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(c.line);
        const RunSummary summary = RunSummary::of(c.results);
        EXPECT_EQ(summary.line(), c.line);
        EXPECT_EQ(summary.exitStatus(), c.status);
    }
}

// A run that was asked to stop says how many images are left, whatever
// became of the others, and exits with the status of its signal.
TEST(RunSummary, AStoppedRunCountsTheImagesLeft) {
    const ImageResult converted = ImageResult::converted();
    const ImageResult left = ImageResult::leftForLater(ImageWork::Conversion);
    const ImageResult failed = ImageResult::failed(ImageWork::Conversion, ErrorCode::JpgNotFound);
    const struct {
        std::vector<ImageResult> results;
        // By the shell's convention this is 128 plus the signal number: 130 for SIGINT (2), 143
        // for SIGTERM (15).
        int signalStatus;
        std::string line;
    } cases[] = {
        {{converted, converted, left, left, left}, 130,
         "Done: 2 converted, interrupted (3 images left; run again to go on).\n"},
        {{failed, left}, 143, "Done: 1 failed, interrupted (1 image left; run again to go on).\n"},
        {{left, left}, 130, "Done: interrupted (2 images left; run again to go on).\n"},
        {{converted}, 130, "Done: 1 converted, interrupted (no image left).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const RunSummary summary = RunSummary::ofStopped(c.results, 0, c.signalStatus);
        EXPECT_EQ(summary.line(), c.line);
        // The signal's status wins even over a failed image: the second row expects 143, although
        // JpgNotFound ends an unstopped run with 10.
        EXPECT_EQ(summary.exitStatus(), c.signalStatus);
    }
}

}  // namespace
