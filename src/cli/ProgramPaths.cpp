/*
 * Resolves the program's folder once and passes it, with the same environment, to every database
 * lookup; separately, makes the folder part of a file path.
 */
#include "cli/ProgramPaths.h"

#include "io/FileSystem.h"
#include "lens/LensDatabase.h"
#include "sensor/FlatDatabase.h"
#include "sensor/SensorDatabase.h"

ProgramPaths findProgramPaths(const std::string& argv0, const io::Environment& env) {
    ProgramPaths paths;
    paths.executableFolder = io::programFolder(argv0, env);
    // The lookups take executableFolder, so it has to be set before them.
    paths.lensDatabase = db::findDatabase(LensDatabase::kKind, paths.executableFolder, env);
    paths.sensorDatabase = db::findDatabase(SensorDatabase::kKind, paths.executableFolder, env);
    paths.flatDatabase = db::findDatabase(FlatDatabase::kKind, paths.executableFolder, env);
    return paths;
}

bool createFolderFor(const std::string& file) {
    const size_t cut = io::folderPartLength(file);
    // A bare file name has no folder part, so cut is 0 and this succeeds without creating
    // anything.
    return cut == 0 || io::createFolders(file.substr(0, cut));
}
