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
    size_t unreadableFolders = 0;
    // Of the converted and repaired ones, those written without the sensor
    // corrections asked for (no database could be read).
    size_t withoutSensorCorrections = 0;
    // Images not done because the run was asked to stop: the one whose write
    // was abandoned and those not begun.
    size_t left = 0;
    // The run was asked to stop (Ctrl-C, SIGTERM): the closing line says so
    // and how many images are left, and the status is that of the signal.
    int stopStatus = 0;
    // Calibrations (-sd; a run has one at most) saved, refused, failed.
    size_t calibrationsSaved = 0;
    size_t calibrationsRefused = 0;
    size_t calibrationsFailed = 0;
    // The number of the run's first error: 25 when a folder could not be
    // read (those errors are printed before the first image), else that of
    // the first image that failed, in listing order.
    int firstFailure = 0;
    int firstCalibrationError = 0;  // that of the first calibration not saved

    // The sum of the images' results, given in listing order, and of the
    // folders that could not be read.
    [[nodiscard]] static RunSummary of(const std::vector<ImageResult>& results, size_t unreadableFolders = 0);
    // The same for a run that was asked to stop, which then exits with
    // stopStatus (130 for Ctrl-C, 143 for SIGTERM).
    [[nodiscard]] static RunSummary ofStopped(const std::vector<ImageResult>& results, size_t unreadableFolders,
                                              int stopStatus);

    // "Done: 7 converted, 1 repaired, 2 skipped (DNG exists, use -r to
    // overwrite), 1 failed, 1 folder unreadable." with only the parts that
    // are not zero, and after them what became of a calibration: "Done: 1
    // converted, calibration saved." Images written without the sensor
    // corrections asked for say so ("Done: 1 converted without sensor
    // corrections."); a stopped run ends with "interrupted (25 images left;
    // run again to go on)".
    [[nodiscard]] std::string line() const;
    // 0 when nothing failed and every calibration was saved; else the first
    // failure's number (or the calibration's), so that a script never takes
    // a failed card or a refused calibration for a done one.
    [[nodiscard]] int exitStatus() const {
        if (stopStatus != 0) return stopStatus;
        return firstFailure != 0 ? firstFailure : firstCalibrationError;
    }
};
