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
    // The number of the run's first error: 25 when a folder could not be
    // read (those errors are printed before the first image), else that of
    // the first image that failed, in listing order.
    int firstFailure = 0;

    // The sum of the images' results, given in listing order, and of the
    // folders that could not be read.
    [[nodiscard]] static RunSummary of(const std::vector<ImageResult>& results, size_t unreadableFolders = 0);

    // "Done: 7 converted, 1 repaired, 2 skipped (DNG exists, use -r to
    // overwrite), 1 failed, 1 folder unreadable." with only the parts that
    // are not zero.
    [[nodiscard]] std::string line() const;
    // 0 when nothing failed, else the first failure's number, so that a
    // script never takes a failed card for a converted one.
    [[nodiscard]] int exitStatus() const { return firstFailure; }
};
