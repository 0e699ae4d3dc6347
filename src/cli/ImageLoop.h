#pragma once
// The per-image loop. It reaches the conversion and the repair only through
// the branches it is given, so it can be exercised without them.
#include <string>

#include "cli/Console.h"
#include "cli/RunConfig.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

// The two branches an image can take; the run uses runConversion and
// runRepair of cli/ImageRuns.h. name is the image's base name.
using ImageBranch = int (*)(const RunConfig& cfg, const std::string& name, const LensDatabase& lenses,
                            SensorDatabase& sensors, Console& console);
struct ImageBranches {
    ImageBranch conversion = nullptr;
    ImageBranch repair = nullptr;
};

// The checks after option parsing: error 12 when -l is given and the lens
// database is empty, then the usage (1) when there is no image. Returns 0 or
// the printed number, which ends the run.
[[nodiscard]] int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console);

// The loop over cfg.fileList: progress line, base name, the "already
// exists" skip unless -r, then the conversion for "RAW" entries and the
// repair for all others. Returns 0, or the conversion's non-zero result
// that ended the run.
[[nodiscard]] int processImages(const RunConfig& cfg, const LensDatabase& lenses, SensorDatabase& sensors,
                                Console& console, const ImageBranches& branches);
