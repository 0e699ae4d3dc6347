#include "cli/Driver.h"

#include <string>
#include <vector>

#include "cli/ImageLoop.h"
#include "cli/ImageRuns.h"
#include "cli/Options.h"
#include "cli/ProgramPaths.h"
#include "io/FileIO.h"

namespace {

// A run that was killed while writing may have left a temporary file beside
// its target; the next run into the same folder clears it and says so.
// With -sd the folder of sensdb.ini is written to as well.
void removeLeftovers(const RunConfig& cfg, const SensorDatabase& sensors, Console& console) {
    std::vector<std::string> folders{cfg.outputDir};
    const std::string& database = sensors.file();
    const std::string databaseFolder = database.substr(0, database.rfind('/') + 1);
    if (cfg.darkFieldCreate && databaseFolder != cfg.outputDir) folders.push_back(databaseFolder);
    for (const std::string& folder : folders)
        for (const std::string& name : io::removeLeftoverTemporaries(folder))
            console.printf("Removed %s, left by an interrupted run.\n", name.c_str());
}

}  // namespace

int runAmbertide(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    RunConfig cfg;
    const ProgramPaths paths = findProgramPaths(args.empty() ? std::string() : args[0], io::processEnvironment());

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
    if (status == 0) removeLeftovers(cfg, sensors, console);
    if (status == 0) status = processImages(cfg, lenses, sensors, console, ImageBranches{runConversion, runRepair});
    console.flush();
    return status;
}
