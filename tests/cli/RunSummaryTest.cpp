// The closing line and the exit status of a run, from its images' results.
#include "cli/RunSummary.h"

#include <gtest/gtest.h>

namespace {

// Works on its own copy, so the results shared by several cases stay without a calibration. An
// empty notSaved means saved; otherwise it holds the error that prevented it.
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
    // The status is the number of the error that decides the run, 0 without one. Errors 24 and 18
    // read as "refused", 21 as "failed". When the image and its calibration both fail, the image's
    // 20 is expected and not the calibration's 21.
    const struct {
        std::vector<ImageResult> results;
        std::string line;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Line and status come from the same summary, so a case shows that they agree. In the
        // first one, two failures among five images give status 10, although other images were
        // converted and repaired.
        const RunSummary summary = RunSummary::of(c.results);
        EXPECT_EQ(summary.line(), c.line);
        EXPECT_EQ(summary.exitStatus(), c.status);
    }
}

}  // namespace
