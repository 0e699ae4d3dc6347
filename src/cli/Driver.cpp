#include "cli/Driver.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/ImageJob.h"
#include "cli/ImageLoop.h"
#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "cli/Options.h"
#include "cli/ProgramPaths.h"
#include "io/FileIO.h"

namespace {

// The folders a run writes to, each once, in the order of the images: each
// image's output folder and, with -sd, the folder of sensdb.ini.
std::vector<std::string> foldersWrittenTo(const RunConfig& cfg, const SensorDatabase& sensors) {
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    for (const ImageEntry& entry : cfg.images) add(outputFolderFor(cfg, entry));
    const std::string& database = sensors.file();
    if (cfg.darkFieldCreate) add(database.substr(0, database.rfind('/') + 1));
    return folders;
}

// A run that was killed while writing may have left a temporary file beside
// its target; the next run into the same folder clears it and says so.
void removeLeftovers(const RunConfig& cfg, const SensorDatabase& sensors, Console& console) {
    for (const std::string& folder : foldersWrittenTo(cfg, sensors))
        for (const std::string& name : io::removeLeftoverTemporaries(folder))
            console.printf("Removed %s, left by an interrupted run.\n", name.c_str());
}

}  // namespace

int runAmbertide(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    RunConfig cfg;
    const ProgramPaths paths = findProgramPaths(args.empty() ? std::string() : args[0], io::processEnvironment());

    LensDatabase lenses = LensDatabase::atFile(paths.lensDatabase);
    SensorDatabase sensors = SensorDatabase::atFile(paths.sensorDatabase);
    Console console;

    if (const std::optional<int> ended = parseOptions(args, cfg, console)) {
        console.flush();
        return *ended;
    }
    // Only -l uses the lens database, so a run without it never reads the
    // file, whatever lies there; the sensor database is read per image.
    if (cfg.lensFix) runLensDatabaseLoad(console, lenses);
    int status = checkBeforeImages(cfg, lenses, console);
    if (status == 0) removeLeftovers(cfg, sensors, console);
    if (status == 0) status = processImages(cfg, lenses, sensors, console, ImageBranches{runConversion, runRepair});
    console.flush();
    return status;
}
