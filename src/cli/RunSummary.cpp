/*
 * Adds up what became of each image of a run and words the closing line from the sums. One pass
 * over the results fills the counts and keeps the first error numbers met, so the results must
 * come in listing order. A stopped run goes through the same pass and only then gets its stop
 * status, which adds the interrupted part to the line.
 */
#include "cli/RunSummary.h"

RunSummary RunSummary::of(const std::vector<ImageResult>& results, size_t unreadableFolders) {
    RunSummary sum;
    sum.unreadableFolders = unreadableFolders;
    // Set before the loop: the test for 0 further down then keeps a failed image from replacing
    // the folder's number.
    if (unreadableFolders > 0) sum.firstFailure = errorNumber(ErrorCode::FolderUnreadable);
    for (const ImageResult& result : results) {
        // Counted ahead of the two early continues, so a calibration still shows when its image
        // failed or was left.
        switch (result.calibration) {
        case Calibration::NotAsked: break;
        case Calibration::Saved: ++sum.calibrationsSaved; break;
        case Calibration::Refused: ++sum.calibrationsRefused; break;
        case Calibration::Failed: ++sum.calibrationsFailed; break;
        }
        if (result.calibrationError && sum.firstCalibrationError == 0)
            sum.firstCalibrationError = errorNumber(*result.calibrationError);
        // Being left outranks an error: such an image adds nothing to failed, and its error never
        // becomes firstFailure.
        if (result.left) {
            ++sum.left;
            continue;
        }
        if (result.error) {
            ++sum.failed;
            if (sum.firstFailure == 0) sum.firstFailure = errorNumber(*result.error);
            continue;
        }
        // Leaving out skipped images keeps this count within converted + repaired, the sum line()
        // compares it with.
        if (result.withoutSensorCorrections && result.work != ImageWork::Skip) ++sum.withoutSensorCorrections;
        switch (result.work) {
        case ImageWork::Conversion: ++sum.converted; break;
        case ImageWork::Repair: ++sum.repaired; break;
        case ImageWork::Skip: ++sum.skipped; break;
        }
    }
    return sum;
}

RunSummary RunSummary::ofStopped(const std::vector<ImageResult>& results, size_t unreadableFolders,
                                 int stopStatus) {
    RunSummary sum = of(results, unreadableFolders);
    sum.stopStatus = stopStatus;
    return sum;
}

std::string RunSummary::line() const {
    std::string parts;
    const auto add = [&parts](size_t count, const char* what) {
        if (count == 0) return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(converted, "converted");
    add(repaired, "repaired");
    // Corrections asked for and not made must not read as a run that went well.
    if (withoutSensorCorrections > 0) {
        const char* const without = "without sensor corrections";
        // With 3 converted and 1 repaired, 4 gives ", all without sensor corrections" and 2 gives
        // ", 2 of them without sensor corrections". With 4 converted alone, 4 reads "4 converted
        // without sensor corrections".
        if (withoutSensorCorrections == converted + repaired)
            parts += (converted > 0 && repaired > 0 ? ", all " : " ") + std::string(without);
        else
            parts += ", " + std::to_string(withoutSensorCorrections) + " of them " + without;
    }
    add(skipped, "skipped (DNG exists, use -r to overwrite)");
    add(failed, "failed");
    add(unreadableFolders, unreadableFolders == 1 ? "folder unreadable" : "folders unreadable");
    // A run calibrates one image at most; more are counted all the same.
    const auto addCalibrations = [&](size_t count, const char* what) {
        if (count == 0) return;
        parts += parts.empty() ? "" : ", ";
        parts += count == 1 ? std::string("calibration ") + what
                            : std::to_string(count) + " calibrations " + what;
    };
    addCalibrations(calibrationsSaved, "saved");
    addCalibrations(calibrationsRefused, "refused");
    addCalibrations(calibrationsFailed, "failed");
    if (stopStatus != 0) {
        parts += parts.empty() ? "" : ", ";
        if (left == 0)
            parts += "interrupted (no image left)";
        else
            parts += "interrupted (" + std::to_string(left) + (left == 1 ? " image" : " images") +
                     " left; run again to go on)";
    }
    return "Done: " + parts + ".\n";
}
