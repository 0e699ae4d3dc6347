/*
 * Works out which lens and sensor database files a run reads, and where a new sensor calibration
 * is saved. The lens database is the first candidate present, while the sensor database is chosen
 * from two places by what is there and what may be replaced. Folders are joined to file names as
 * plain text, so each must end with a separator or be empty.
 */
#include "cli/ProgramPaths.h"

#include <filesystem>

#include "io/FileSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLensDatabaseName = "lensdb.ini";
constexpr const char* kSensorDatabaseName = "sensdb.ini";

}  // namespace

std::string userDatabaseFolder(const io::Environment& env) {
    const std::string settings = io::userConfigFolder(env);
    // An empty settings folder stays empty; adding the name to it would give a path relative to
    // the working folder.
    return settings.empty() ? settings : settings + "ambertide/";
}

std::string installedLensDatabase(const std::string& exeFolder) {
    // Lexically, so that "./" gives "../share/..." and "/usr/bin/" gives
    // "/usr/share/...", whatever links lie on the way.
    const fs::path prefix = (fs::path(exeFolder) / "..").lexically_normal();
    return (prefix / "share" / "ambertide" / kLensDatabaseName).string();
}

std::vector<std::string> databaseCandidates(const std::string& fileName, const std::string& exeFolder,
                                            const std::string& userFolder) {
    std::vector<std::string> candidates{exeFolder + fileName};
    if (!userFolder.empty()) candidates.push_back(userFolder + fileName);
    if (fileName == kLensDatabaseName) {
        candidates.push_back(installedLensDatabase(exeFolder));
        candidates.push_back(exeFolder + "share/ambertide/" + kLensDatabaseName);
    }
    return candidates;
}

std::string firstPresent(const std::vector<std::string>& candidates) {
    // A place that cannot even be looked at counts as taken too.
    for (const std::string& candidate : candidates)
        if (io::exists(candidate)) return candidate;
    return {};
}

// A file that was read but may not be replaced sends the save to the user's path. For example,
// with a shared file beside the program and no user file, the shared one is read and the user's
// path is saved to; on the next run that user file is present and is read instead.
SensorDatabasePlaces sensorDatabasePlaces(const DatabaseFile& besideProgram, const DatabaseFile& userFile) {
    SensorDatabasePlaces places;
    const DatabaseFile* read = nullptr;
    if (besideProgram.present && (besideProgram.replaceable || !userFile.present))
        read = &besideProgram;
    else if (userFile.present)
        read = &userFile;
    if (read != nullptr && read->replaceable)
        places.save = read->path;
    else
        places.save = userFile.path;
    places.read = read != nullptr ? read->path : (userFile.path.empty() ? besideProgram.path : userFile.path);
    for (const DatabaseFile* place : {&besideProgram, &userFile}) {
        const size_t cut = place->path.rfind('/');
        if (!place->path.empty()) places.searched.push_back(place->path.substr(0, cut + 1));
    }
    return places;
}

ProgramPaths findProgramPaths(const std::string& argv0, const io::Environment& env) {
    ProgramPaths paths;
    paths.executableFolder = io::programFolder(argv0, env);
    const std::string& exe = paths.executableFolder;
    const std::string user = userDatabaseFolder(env);

    paths.lensDatabase = firstPresent(databaseCandidates(kLensDatabaseName, exe, user));
    // Not found anywhere: the usual place, so that -l reports it missing.
    if (paths.lensDatabase.empty()) paths.lensDatabase = exe + kLensDatabaseName;

    const auto place = [](const std::string& path) {
        DatabaseFile file;
        file.path = path;
        file.present = !path.empty() && io::exists(path);
        // Asked only of a file that is present, so replaceable implies present.
        file.replaceable = file.present && io::isReplaceableFile(path);
        return file;
    };
    // Without a user folder the path stays empty, which marks the place as missing, instead of
    // becoming a bare file name.
    paths.sensorDatabase =
        sensorDatabasePlaces(place(exe + kSensorDatabaseName), place(user.empty() ? user : user + kSensorDatabaseName));
    return paths;
}

bool createFolderFor(const std::string& file) {
    const size_t cut = file.rfind('/');
    // A bare file name or a file directly under the root needs no folder made, so both count as
    // success; "/a/b/c.ini" creates "/a/b".
    return cut == std::string::npos || cut == 0 || io::createFolders(file.substr(0, cut));
}
