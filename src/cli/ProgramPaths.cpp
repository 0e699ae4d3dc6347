#include "cli/ProgramPaths.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "io/FileNames.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLensDatabaseName = "lensdb.ini";
constexpr const char* kSensorDatabaseName = "sensdb.ini";

// A folder from PATH, HOME or XDG_CONFIG_HOME with its closing separator.
std::string environmentFolder(std::string folder) {
    return io::withSeparator(std::move(folder), io::Separators::SlashOnly);
}

// What execvp would run: a regular file the user may execute.
bool isExecutableFile(const std::string& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

bool isWritableFolder(const std::string& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::string executableFolder(const std::string& argv0, const char* pathValue) {
    // Either separator, so that a path given in either style is cut right.
    const size_t cut = argv0.find_last_of("/\\");
    if (cut != std::string::npos) return argv0.substr(0, cut + 1);
    if (argv0.empty() || pathValue == nullptr) return "./";
    const std::string path = pathValue;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string entry = path.substr(start, end - start);
        const std::string folder = entry.empty() ? std::string("./") : environmentFolder(entry);
        if (isExecutableFile(folder + argv0)) return folder;
        start = end + 1;
    }
    return "./";
}

std::string userDatabaseFolder(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') return environmentFolder(xdgConfigHome) + "ambertide/";
    if (home != nullptr && home[0] != '\0') return environmentFolder(home) + ".config/ambertide/";
    return {};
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
    if (fileName == kLensDatabaseName) candidates.push_back(installedLensDatabase(exeFolder));
    return candidates;
}

std::string firstPresent(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        // A place that cannot even be looked at counts as taken too.
        std::error_code ec;
        if (fs::exists(candidate, ec) || ec) return candidate;
    }
    return {};
}

std::string sensorDatabaseFile(const std::string& found, const std::string& exeFolder, bool exeFolderWritable,
                               const std::string& userFolder) {
    if (!found.empty()) return found;
    if (exeFolderWritable || userFolder.empty()) return exeFolder + kSensorDatabaseName;
    return userFolder + kSensorDatabaseName;
}

ProgramPaths findProgramPaths(const std::string& argv0, const char* pathValue, const char* xdgConfigHome,
                              const char* home) {
    ProgramPaths paths;
    paths.executableFolder = executableFolder(argv0, pathValue);
    const std::string& exe = paths.executableFolder;
    const std::string user = userDatabaseFolder(xdgConfigHome, home);

    paths.lensDatabase = firstPresent(databaseCandidates(kLensDatabaseName, exe, user));
    // Not found anywhere: the usual place, so that -l reports it missing.
    if (paths.lensDatabase.empty()) paths.lensDatabase = exe + kLensDatabaseName;

    const std::string sensors = firstPresent(databaseCandidates(kSensorDatabaseName, exe, user));
    const bool writable = sensors.empty() && isWritableFolder(exe);
    paths.sensorDatabase = sensorDatabaseFile(sensors, exe, writable, user);
    return paths;
}

bool createFolderFor(const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return !ec;
}
