#include "cli/Driver.h"

#include <string>
#include <vector>

#include "cli/ImageLoop.h"
#include "cli/ImageRuns.h"
#include "cli/Options.h"

int runAmbertide(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    RunConfig cfg;
    cfg.programDir = programFolder(args.empty() ? std::string() : args[0]);

    // The lens database is loaded now (its result only matters with -l), the
    // sensor database per image.
    LensDatabase lenses(cfg.programDir);
    (void)lenses.load();
    SensorDatabase sensors(cfg.programDir);
    Console console;

    int status = parseOptions(args, cfg, console);
    if (status == 0) status = checkBeforeImages(cfg, lenses, console);
    if (status == 0) status = processImages(cfg, lenses, sensors, console, ImageBranches{runConversion, runRepair});
    console.flush();
    return status;
}
