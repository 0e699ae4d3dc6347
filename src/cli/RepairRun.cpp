// The repair branch of the per-image loop: one camera DNG handed to the
// repair with the run's options.
#include "cli/ImageRuns.h"
#include "dng/DNGlib.h"

int runRepair(RunConfig& cfg, const std::string& name, lensdb& lenses, sensdb& sensors, ErrorHandler& errors) {
    DNGlib* dng = new DNGlib(&lenses, &sensors);
    // A camera DNG has no dark frame of its own, so the dark field fix
    // follows the sensor option alone, whatever an earlier RAW image of the
    // run made of the per-image value.
    const bool darkFieldFix = cfg.sensorFix;
    int result = dng->fixDNG(cfg.inputDir, name, cfg.verbose, cfg.lensFix, cfg.sensorFix, cfg.darkFieldCreate,
                             darkFieldFix, cfg.estimateRows, cfg.markOnly, &sensors, cfg.lensOverride,
                             cfg.outputDir);
    // The repair has printed the error with the file's name; the run shows
    // it once more on its own and goes on with the next image.
    if (result != 0) errors.PrintError(result);
    delete dng;
    return result;
}
