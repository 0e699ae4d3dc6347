#pragma once
// The whole program run: start-up, options, input discovery, the per-image
// loop.
#include <string>

#include "cli/ErrorHandler.h"
#include "cli/RunConfig.h"

// Returns the exit status.
int runAmbertide(int argc, char** argv);

class lensdb;
class sensdb;

// The two branches an image can take; the run uses runConversion and
// runRepair of cli/ImageRuns.h.
using ImageBranch = int (*)(RunConfig& cfg, const std::string& name, lensdb& lenses, sensdb& sensors,
                            ErrorHandler& errors);
struct ImageBranches {
    ImageBranch conversion = nullptr;
    ImageBranch repair = nullptr;
};

// The checks after option parsing: error 12 when -l is given and the lens
// database is empty, then the usage (1) when there is no image. Returns 0 or
// the printed number, which ends the run.
[[nodiscard]] int checkBeforeImages(const RunConfig& cfg, const lensdb& lenses, ErrorHandler& errors);

// The per-image loop over cfg.fileList: progress line, base name, the
// "already exists" skip unless -r, then the conversion for "RAW" entries and
// the repair for all others. Returns 0, or the conversion's non-zero result
// that ended the run.
[[nodiscard]] int processImages(RunConfig& cfg, lensdb& lenses, sensdb& sensors, ErrorHandler& errors,
                                const ImageBranches& branches);
