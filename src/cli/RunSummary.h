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
    int firstFailure = 0;  // the error number of the first image that failed, in listing order

    // The sum of the images' results, given in listing order.
    [[nodiscard]] static RunSummary of(const std::vector<ImageResult>& results);

    // "Done: 7 converted, 1 repaired, 2 skipped (DNG exists, use -r to
    // overwrite), 1 failed." with only the parts that are not zero.
    [[nodiscard]] std::string line() const;
    // 0 when no image failed, else the first failure's number, so that a
    // script never takes a failed card for a converted one.
    [[nodiscard]] int exitStatus() const { return firstFailure; }
};
