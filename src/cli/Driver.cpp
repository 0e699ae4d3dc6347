#include "cli/Driver.h"

#include <string>
#include <vector>

#include "cli/ImageLoop.h"
#include "cli/ImageRuns.h"
#include "cli/Options.h"
#include "io/FileIO.h"

namespace {

// A run that was killed while writing may have left a temporary file beside
// its target; the next run into the same folder clears it and says so.
void removeLeftovers(const RunConfig& cfg, Console& console) {
    std::vector<std::string> folders{cfg.outputDir.empty() ? cfg.inputDir : cfg.outputDir};
    if (cfg.darkFieldCreate && cfg.programDir != folders.front()) folders.push_back(cfg.programDir);
    for (const std::string& folder : folders)
        for (const std::string& name : io::removeLeftoverTemporaries(folder))
            console.printf("Removed %s, left by an interrupted run.\n", name.c_str());
}

}  // namespace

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
    if (status == 0) removeLeftovers(cfg, console);
    if (status == 0) status = processImages(cfg, lenses, sensors, console, ImageBranches{runConversion, runRepair});
    console.flush();
    return status;
}
