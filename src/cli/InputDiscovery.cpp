#include "cli/InputDiscovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "io/FileIO.h"
#include "io/FileNames.h"

namespace {

bool isDngName(const std::string& name) { return io::equalIgnoringCase(io::extensionOf(name), "DNG"); }

// In byte order, so that "Image 1 of N" is the card's first picture whatever
// order the file system lists; of two names that differ only in the case of
// the extension (L1000001.RAW and L1000001.raw) the first, the upper-case
// one, stays, since both would become the same DNG.
void sortAndDropCaseTwins(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    std::set<std::string> seen;
    std::vector<std::string> kept;
    for (std::string& name : names) {
        const std::string kind = io::upperCaseAscii(io::extensionOf(name));
        if (seen.insert(io::baseNameOf(name) + "." + kind).second) kept.push_back(std::move(name));
    }
    names = std::move(kept);
}

// Error 19 carries the file's own name (without folder) as prefix.
int refuseLargeDng(const std::string& path, Console& console) {
    size_t cut = path.find_last_of("/\\");
    return console.error(ErrorCode::NotCameraDng, cut == std::string::npos ? path : path.substr(cut + 1));
}

}  // namespace

bool isRawName(const std::string& name) { return io::equalIgnoringCase(io::extensionOf(name), "RAW"); }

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

std::vector<std::string> listImageFiles(std::string folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_type == DT_DIR) continue;
        std::string name = entry->d_name;
        if (isRawName(name)) {
            names.push_back(name);
        } else if (isDngName(name)) {
            std::optional<uint64_t> length = io::fileLength(folder + name);
            if (length && *length == CameraDngSize) names.push_back(name);
        }
    }
    ::closedir(listing);
    sortAndDropCaseTwins(names);
    return names;
}

std::vector<ImageEntry> listImages(const std::string& folder) {
    std::vector<ImageEntry> images;
    for (std::string& name : listImageFiles(folder)) images.push_back(ImageEntry{folder, std::move(name), {}});
    return images;
}

int resolveInput(const std::string& value, RunConfig& cfg, Console& console) {
    if (isFolder(value.c_str())) {
        cfg.inputDir = io::withSeparator(value, io::Separators::SlashOrBackslash);
        cfg.images = listImages(cfg.inputDir);
        if (cfg.images.empty()) return console.error(ErrorCode::NoRawFiles);
        return 0;
    }

    const size_t cut = value.find_last_of("/\\");
    cfg.inputDir = cut == std::string::npos ? std::string() : value.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? value : value.substr(cut + 1);
    if (!isReadableFile(value.c_str())) {
        // A name without its extension: the RAW file, else the DNG, either
        // with its extension in any case.
        std::optional<std::string> found = io::findWithExtensionInAnyCase(cfg.inputDir, name, "RAW");
        if (!found) found = io::findWithExtensionInAnyCase(cfg.inputDir, name, "DNG");
        if (!found) return console.error(ErrorCode::InputNotFound);
        name = *found;
    }
    cfg.images.assign(1, ImageEntry{cfg.inputDir, name, {}});

    if (isRawName(name)) return 0;
    if (isDngName(name)) {
        std::optional<uint64_t> length = io::fileLength(cfg.inputDir + name);
        if (!length) return console.error(ErrorCode::InputNotFound);
        if (*length > MaxNamedDngSize) return refuseLargeDng(name, console);
        return 0;
    }
    return console.error(ErrorCode::InputNotFound);
}

int resolveOutput(const std::string& value, RunConfig& cfg, Console& console) {
    cfg.outputDir = io::withSeparator(value, io::Separators::SlashOrBackslash);
    if (!isFolder(cfg.outputDir.c_str())) return console.error(ErrorCode::OutputNotFolder);
    return 0;
}
