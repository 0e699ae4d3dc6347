#include "cli/Driver.h"

#include <cstdio>
#include <vector>

#include "cli/ImageRuns.h"
#include "cli/Options.h"
#include "lens/lensdb.h"
#include "sensor/sensdb.h"

int runAmbertide(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    RunConfig cfg;
    cfg.programDir = programFolder(args.empty() ? std::string() : args[0]);

    // Start-up order: the lens database (loaded now, its result only matters
    // with -l), the sensor database (loaded per image), the error table.
    lensdb lenses(cfg.programDir);
    (void)lenses.LoadLensData();
    sensdb sensors(cfg.programDir);
    ErrorHandler errors;

    int status = parseOptions(args, cfg, errors);
    if (status == 0) status = checkBeforeImages(cfg, lenses, errors);
    if (status == 0) {
        cfg.workBlackLevel = cfg.blackLevel;
        status = processImages(cfg, lenses, sensors, errors, ImageBranches{runConversion, runRepair});
    }
    std::fflush(stdout);
    return status;
}
