/*
 * Adds up the results of a run's images into counts and first error numbers, and words them as one
 * closing line. In both error fields 0 means that none was met yet, so the earliest error in the
 * list is the one kept.
 */
#include "cli/RunSummary.h"

RunSummary RunSummary::of(const std::vector<ImageResult>& results, size_t unreadableFolders) {
    RunSummary sum;
    sum.unreadableFolders = unreadableFolders;
    if (unreadableFolders > 0) sum.firstFailure = errorNumber(ErrorCode::FolderUnreadable);
    for (const ImageResult& result : results) {
        // Counted before the check for an error, so that a failed image's calibration still enters
        // the sum.
        switch (result.calibration) {
        case Calibration::NotAsked: break;
        case Calibration::Saved: ++sum.calibrationsSaved; break;
        case Calibration::Refused: ++sum.calibrationsRefused; break;
        case Calibration::Failed: ++sum.calibrationsFailed; break;
        }
        if (result.calibrationError && sum.firstCalibrationError == 0)
            sum.firstCalibrationError = errorNumber(*result.calibrationError);
        if (result.error) {
            ++sum.failed;
            if (sum.firstFailure == 0) sum.firstFailure = errorNumber(*result.error);
            // A failed image counts as failed only, not also under the work it was meant for.
            continue;
        }
        switch (result.work) {
        case ImageWork::Conversion: ++sum.converted; break;
        case ImageWork::Repair: ++sum.repaired; break;
        case ImageWork::Skip: ++sum.skipped; break;
        }
    }
    return sum;
}

std::string RunSummary::line() const {
    std::string parts;
    // The separator goes in front of every part but the first, so parts left out for a zero count
    // leave no stray comma.
    const auto add = [&parts](size_t count, const char* what) {
        if (count == 0) return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(converted, "converted");
    add(repaired, "repaired");
    add(skipped, "skipped (DNG exists, use -r to overwrite)");
    add(failed, "failed");
    add(unreadableFolders, unreadableFolders == 1 ? "folder unreadable" : "folders unreadable");
    // A run calibrates one image at most; more are counted all the same.
    const auto addCalibrations = [&](size_t count, const char* what) {
        if (count == 0) return;
        parts += parts.empty() ? "" : ", ";
        // One gives "calibration saved", two give "2 calibrations saved".
        parts += count == 1 ? std::string("calibration ") + what
                            : std::to_string(count) + " calibrations " + what;
    };
    addCalibrations(calibrationsSaved, "saved");
    addCalibrations(calibrationsRefused, "refused");
    addCalibrations(calibrationsFailed, "failed");
    return "Done: " + parts + ".\n";
}
