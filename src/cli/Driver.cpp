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
#include "cli/VerifyRun.h"
#include "io/FileIO.h"
#include "io/FileSystem.h"
#include "io/ProgramStart.h"
#include "io/StopRequest.h"

namespace {

// A folder a run writes to and the names it writes there: DNG files, and
// with -sd in the database's folder sensdb.ini, with -fd flatdb.ini. In
// every folder of the output tree the files of a run that asked the folder
// about names are cleared too (io::isNamesProbe, whatever the names asked).
struct WrittenFolder {
    std::string folder;
    bool dngFiles = false;
    bool flatFieldPictures = false;          // -fd: NAME.flatfield.png
    std::vector<std::string> databaseNames;  // the databases written there
};

// The folders a run writes to, each once, in the order of the images: each
// image's output folder and, with -sd or -fd, the folder of its database.
std::vector<WrittenFolder> foldersWrittenTo(const RunConfig& cfg, const SensorDatabase& sensors,
                                            const FlatDatabase& flats) {
    std::vector<WrittenFolder> folders;
    const auto at = [&folders](const std::string& folder) -> WrittenFolder& {
        const auto found = std::find_if(folders.begin(), folders.end(),
                                        [&folder](const WrittenFolder& written) { return written.folder == folder; });
        if (found != folders.end()) return *found;
        folders.push_back({folder, false, false, {}});
        return folders.back();
    };
    for (const ImageEntry& entry : cfg.images) {
        // The folders above the image's, where the run asks about names of
        // folders (io::takenForOneEntry), then the image's own.
        if (!entry.subfolder.empty()) (void)at(cfg.outputDir);
        for (size_t cut = entry.subfolder.find('/'); cut != std::string::npos && cut + 1 < entry.subfolder.size();
             cut = entry.subfolder.find('/', cut + 1))
            (void)at(cfg.outputDir + entry.subfolder.substr(0, cut + 1));
        WrittenFolder& folder = at(outputFolderFor(cfg, entry));
        folder.dngFiles = true;
        folder.flatFieldPictures = folder.flatFieldPictures || cfg.flatFieldCreate;
    }
    const auto written = [&at](bool calibrated, const db::DatabaseFile& database) {
        if (calibrated && !database.saveFile().empty())
            at(database.saveFolder()).databaseNames.push_back(database.saveName());
    };
    written(cfg.darkFieldCreate, sensors.databaseFile());
    written(cfg.flatFieldCreate, flats.databaseFile());
    return folders;
}

// True for the names this program gives the files it writes there.
bool isWrittenThere(const WrittenFolder& written, const std::string& name) {
    if (std::find(written.databaseNames.begin(), written.databaseNames.end(), name) != written.databaseNames.end())
        return true;
    const std::string picture = ".flatfield.png";
    if (written.flatFieldPictures && name.size() > picture.size() &&
        name.compare(name.size() - picture.size(), picture.size(), picture) == 0)
        return true;
    const size_t dot = name.rfind('.');
    return written.dngFiles && dot != std::string::npos && dot > 0 && name.compare(dot, std::string::npos, ".DNG") == 0;
}

// A run that was killed while writing may have left a temporary file beside
// its target; a later run into the same folder clears it and says so. Only
// the temporary files of names this run writes there are looked at.
void removeLeftovers(const RunConfig& cfg, const SensorDatabase& sensors, const FlatDatabase& flats,
                     Console& console) {
    for (const WrittenFolder& written : foldersWrittenTo(cfg, sensors, flats)) {
        const auto isOwnTarget = [&written](const std::string& name) { return isWrittenThere(written, name); };
        for (const std::string& name : io::removeLeftoverTemporaries(written.folder, isOwnTarget))
            console.printf("Removed %s, left by an interrupted run.\n", name.c_str());
    }
}

}  // namespace

int runAmbertide(int argc, char** argv) {
    io::prepareStandardOutput();
    // Ctrl-C ends the run between images and blocks, with its closing line.
    io::watchStopRequests();
    const std::vector<std::string> args = io::programArguments(argc, argv);
    RunConfig cfg;
    const ProgramPaths paths = findProgramPaths(args.empty() ? std::string() : args[0], io::processEnvironment());

    LensDatabase lenses(paths.lensDatabase);
    SensorDatabase sensors(paths.sensorDatabase);
    sensors.databaseFile().setLockWait(db::lockWaitSeconds(io::processEnvironment()));
    FlatDatabase flats(paths.flatDatabase);
    flats.databaseFile().setLockWait(db::lockWaitSeconds(io::processEnvironment()));
    Console console;

    if (const std::optional<int> ended = parseOptions(args, cfg, console)) {
        console.flush();
        return *ended;
    }
    if (cfg.verify) {
        const int status = runVerify(cfg, console);
        console.flush();
        return status;
    }
    // Only -l and the flat field (for its lens's name and stops) use the
    // lens database, so a run without them never reads the file, whatever
    // lies there; the sensor database is read per image.
    if (cfg.lensFix || cfg.flatFieldCreate || cfg.flatFieldApply || cfg.flatFieldBake)
        runLensDatabaseLoad(console, lenses);
    int status = checkBeforeImages(cfg, lenses, console);
    if (status == 0) removeLeftovers(cfg, sensors, flats, console);
    if (status == 0) status = processImages(cfg, lenses, sensors, console, ImageBranches{runConversion, runRepair}, &flats);
    console.flush();
    return status;
}
