#include "cli/Driver.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/ImageLoop.h"
#include "cli/ImageRuns.h"
#include "cli/Options.h"
#include "cli/ProgramPaths.h"

int runAmbertide(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    RunConfig cfg;
    const ProgramPaths paths = findProgramPaths(args.empty() ? std::string() : args[0], std::getenv("PATH"),
                                                std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    cfg.programDir = paths.executableFolder;

    // The lens database is loaded now (its result only matters with -l), the
    // sensor database per image.
    LensDatabase lenses = LensDatabase::atFile(paths.lensDatabase);
    (void)lenses.load();
    SensorDatabase sensors = SensorDatabase::atFile(paths.sensorDatabase);
    Console console;

    if (const std::optional<int> ended = parseOptions(args, cfg, console)) {
        console.flush();
        return *ended;
    }
    int status = checkBeforeImages(cfg, lenses, console);
    if (status == 0) status = processImages(cfg, lenses, sensors, console, ImageBranches{runConversion, runRepair});
    console.flush();
    return status;
}
