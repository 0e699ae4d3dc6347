#pragma once
// The per-image loop. It reaches the conversion and the repair only through
// the branches it is given, so it can be exercised without them.
#include "cli/Console.h"
#include "cli/ImageJob.h"
#include "cli/ImageResult.h"
#include "cli/OutputPlan.h"
#include "cli/RunConfig.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

// The two branches an image can take; the run uses runConversion and
// runRepair of cli/ImageRuns.h.
using ImageBranch = ImageResult (*)(const ImageJob& job);
struct ImageBranches {
    ImageBranch conversion = nullptr;
    ImageBranch repair = nullptr;
};

// The checks after option parsing: error 12 when -l is given and the lens
// database is empty, then the usage (1) when there is no image. Returns 0 or
// the printed number, which ends the run.
[[nodiscard]] int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console);

// The number of images worked on at once: cfg.workers, but 1 with -sd and
// when two images share their DNG (plan, cli/OutputPlan.h).
[[nodiscard]] unsigned imageWorkers(const RunConfig& cfg, const OutputPlan& plan);

// The loop over cfg.images: progress line, the "already exists" skip (the
// image's DNG in its output folder) unless -r, error 27 for an image whose
// DNG would replace another picture (planOutputs, before the first image), then the conversion for RAW
// entries (extension in any case) and the repair for all others; at the end
// the closing line of the run. Returns the exit status: 0, the error number
// of the first image that failed, or that of the error that ended the run
// (then without a closing line).
// imageWorkers(cfg) images are worked on at once. Whatever that number, each
// image's lines are printed together and the images in list order, each as
// soon as the ones before it are printed, and the results are summed up in
// list order. With -s the sensor database is loaded once (loadOnce) before
// the first image, and each image works on a copy of it. The images share
// the run's thread budget (core/ThreadBudget.h): the threads of the run's
// one scheduler, cfg.write.scheduler, work on them all. With a flat field
// option the flat field database (none: an empty one) is read once before
// the first image, and every image reads it.
[[nodiscard]] int processImages(const RunConfig& cfg, const LensDatabase& lenses, SensorDatabase& sensors,
                                Console& console, const ImageBranches& branches, FlatDatabase* flats = nullptr);
