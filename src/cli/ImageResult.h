#pragma once
// What became of one image of the run. Each image's run returns it, and the
// loop sums the results up in listing order for the closing line and the
// exit status; nothing is counted anywhere else.
#include "core/Error.h"

enum class ImageOutcome {
    Converted,  // a RAW+JPEG pair became its DNG
    Repaired,   // a camera DNG was written anew
    Skipped,    // its DNG exists and -r was not given
    Failed,     // an error kept it from what was asked: no DNG, or no saved calibration
    EndsRun,    // an error that ends the whole run (-sd with more than one image)
};

struct ImageResult {
    ImageOutcome outcome = ImageOutcome::Failed;
    ErrorCode error = ErrorCode::Usage;  // for Failed and EndsRun: the error that was printed

    static ImageResult converted() { return {ImageOutcome::Converted, ErrorCode::Usage}; }
    static ImageResult repaired() { return {ImageOutcome::Repaired, ErrorCode::Usage}; }
    static ImageResult skipped() { return {ImageOutcome::Skipped, ErrorCode::Usage}; }
    static ImageResult failed(ErrorCode code) { return {ImageOutcome::Failed, code}; }
    static ImageResult endsRun(ErrorCode code) { return {ImageOutcome::EndsRun, code}; }
};
