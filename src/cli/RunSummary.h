#pragma once
// The closing word of a run that reached its end: how many images were
// converted, repaired, skipped and failed, and the exit status.
#include <cstddef>
#include <string>
#include <vector>

#include "cli/ImageResult.h"

struct RunSummary {
    size_t converted = 0;
    size_t repaired = 0;
    size_t skipped = 0;
    size_t failed = 0;
    // Calibrations (-sd; a run has one at most) saved, refused, failed.
    size_t calibrationsSaved = 0;
    size_t calibrationsRefused = 0;
    size_t calibrationsFailed = 0;
    int firstFailure = 0;  // the error number of the first image that failed, in listing order
    int firstCalibrationError = 0;  // that of the first calibration not saved

    // The sum of the images' results, given in listing order.
    [[nodiscard]] static RunSummary of(const std::vector<ImageResult>& results);

    // "Done: 7 converted, 1 repaired, 2 skipped (DNG exists, use -r to
    // overwrite), 1 failed." with only the parts that are not zero, and
    // after them what became of a calibration: "Done: 1 converted,
    // calibration saved."
    [[nodiscard]] std::string line() const;
    // 0 when no image failed and every calibration was saved; else the first
    // failure's number (or the calibration's), so that a script never takes
    // a failed card or a refused calibration for a done one.
    [[nodiscard]] int exitStatus() const { return firstFailure != 0 ? firstFailure : firstCalibrationError; }
};
