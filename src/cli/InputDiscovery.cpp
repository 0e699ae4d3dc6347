#include "cli/InputDiscovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "io/FileIO.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Error 19 carries the file's own name (without folder) as prefix.
int refuseLargeDng(const std::string& path, Console& console) {
    size_t cut = path.find_last_of("/\\");
    return console.error(ErrorCode::NotCameraDng, cut == std::string::npos ? path : path.substr(cut + 1));
}

}  // namespace

bool isFolder(const char* path) {
    DIR* listing = ::opendir(path);
    if (!listing) return false;
    ::closedir(listing);
    return true;
}

bool isReadableFile(const char* path) {
    // Non-blocking, so that a named pipe with no writer cannot stall the run.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string withSeparator(std::string folder) {
    if (!folder.empty() && !isSeparator(folder.back())) folder += '/';
    return folder;
}

std::string extensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::vector<std::string> listImageFiles(std::string folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_type == DT_DIR) continue;
        std::string name = entry->d_name;
        std::string extension = extensionOf(name);
        if (extension == "RAW") {
            names.push_back(name);
        } else if (extension == "DNG") {
            std::optional<uint64_t> length = io::fileLength(folder + name);
            if (length && *length == CameraDngSize) names.push_back(name);
        }
    }
    ::closedir(listing);
    return names;
}

int resolveInput(const std::string& value, RunConfig& cfg, Console& console) {
    if (isFolder(value.c_str())) {
        cfg.inputDir = withSeparator(value);
        cfg.fileList = listImageFiles(cfg.inputDir);
        if (cfg.fileList.empty()) return console.error(ErrorCode::NoRawFiles);
        return 0;
    }

    std::string file;
    if (isReadableFile(value.c_str())) {
        file = value;
    } else if (isReadableFile((value + ".RAW").c_str())) {
        file = value + ".RAW";
    } else {
        file = value + ".DNG";
        std::optional<uint64_t> length = io::fileLength(file);
        if (!length) return console.error(ErrorCode::InputNotFound);
        if (*length > MaxNamedDngSize) return refuseLargeDng(file, console);
    }

    size_t cut = file.find_last_of("/\\");
    cfg.inputDir = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    cfg.fileList.assign(1, name);

    std::string extension = extensionOf(name);
    if (extension == "RAW") return 0;
    if (extension == "DNG") {
        std::optional<uint64_t> length = io::fileLength(cfg.inputDir + name);
        if (!length) return console.error(ErrorCode::InputNotFound);
        if (*length > MaxNamedDngSize) return refuseLargeDng(name, console);
        return 0;
    }
    return console.error(ErrorCode::InputNotFound);
}

int resolveOutput(const std::string& value, RunConfig& cfg, Console& console) {
    cfg.outputDir = withSeparator(value);
    if (!isFolder(cfg.outputDir.c_str())) return console.error(ErrorCode::OutputNotFolder);
    return 0;
}
