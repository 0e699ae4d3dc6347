#include "cli/InputDiscovery.h"

#include <algorithm>
#include <set>

#include "io/FileIO.h"
#include "io/FileNames.h"
#include "io/FileSystem.h"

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

namespace {

// A Mac that has handled a card leaves beside every picture a file of a few
// kilobytes of its own data (AppleDouble), named "._" and the picture's name:
// no image, whatever its extension says.
bool isAppleDoubleName(const std::string& name) { return name.compare(0, 2, "._") == 0; }

// The images among the entries of folder, as listImageFiles takes them.
std::vector<std::string> imageNamesAmong(const std::string& folder, const std::vector<io::FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const io::FolderEntry& entry : entries) {
        // The empty file of a run killed while it asked the folder about
        // names is no image either, whatever its name ends with.
        if (entry.isFolder || isAppleDoubleName(entry.name) || io::isNamesProbe(entry.name)) continue;
        const std::string& name = entry.name;
        if (isRawName(name)) {
            names.push_back(name);
        } else if (isDngName(name)) {
            std::optional<uint64_t> length = io::fileLength(folder + name);
            if (length && *length == CameraDngSize) names.push_back(name);
        }
    }
    sortAndDropCaseTwins(names);
    return names;
}

// The subfolders a walk enters, in byte order: folders themselves, not links
// to them (a link back up the tree cannot make the walk go round), and not
// hidden ones (the .Trashes and .Spotlight-V100 that computers leave on a
// card).
std::vector<std::string> subfoldersAmong(const std::vector<io::FolderEntry>& entries) {
    std::vector<std::string> names;
    for (const io::FolderEntry& entry : entries)
        if (entry.isFolder && !entry.name.empty() && entry.name[0] != '.') names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

// The images of root + subfolder, then depth first those of each folder
// below it but notEntered.
void walk(const std::string& root, const std::string& subfolder, const std::optional<io::FileIdentity>& notEntered,
          ImageTree& tree) {
    const std::string folder = root + subfolder;
    const std::optional<std::vector<io::FolderEntry>> entries = io::listFolder(folder);
    if (!entries) {
        tree.unreadableFolders.push_back(folder);
        return;
    }
    for (std::string& name : imageNamesAmong(folder, *entries))
        tree.images.push_back(ImageEntry{folder, std::move(name), subfolder});
    for (const std::string& name : subfoldersAmong(*entries)) {
        const std::string below = subfolder + name + "/";
        if (notEntered && io::fileIdentity(root + below) == notEntered) continue;
        walk(root, below, notEntered, tree);
    }
}

// Error 5, the folder searched and, when the folders below hold images, how
// many and the option that takes them.
int reportNoImages(const RunConfig& cfg, Console& console) {
    const int status = console.error(ErrorCode::NoRawFiles);
    console.printf(cfg.allSubfolders ? "%s and the folders below it hold no RAW file or camera DNG.\n"
                                     : "%s holds no RAW file or camera DNG.\n",
                   cfg.inputDir.c_str());
    if (cfg.allSubfolders) return status;
    const size_t below = listImageTree(cfg.inputDir, cfg.outputFolderIdentity).images.size();
    if (below > 0) console.printf("Its subfolders hold %zu image%s; -a takes them too.\n", below, below == 1 ? "" : "s");
    return status;
}

// Error 2 and a line that names what -i gave and why it is not taken:
// the photographer sees which of several paths was wrong and what to give.
int refuseInput(const std::string& value, const std::string& why, Console& console) {
    const int status = console.error(ErrorCode::InputNotFound);
    console.printf("%s %s\n", value.c_str(), why.c_str());
    return status;
}

// Why a name that is neither a folder nor an image was refused. A JPG is
// the half of a pair people name most often: its RAW file, or the folder,
// is what to give instead.
std::string whyNotAnImage(const std::string& folder, const std::string& name) {
    const std::string extension = io::extensionOf(name);
    if (!io::equalIgnoringCase(extension, "JPG")) return "is not a folder, a RAW file or a camera DNG.";
    const std::string shownFolder = folder.empty() ? "./" : folder;
    return "is a JPG: name its RAW file (-i " + folder + io::baseNameOf(name) + ") or the folder (-i " +
           shownFolder + ").";
}

// Why an -o value is not a folder to write into. A file named with a
// separator after it reads as missing to the system: it is looked at
// without one.
std::string whyNotOutputFolder(std::string value) {
    while (value.size() > 1 && (value.back() == '/' || value.back() == '\\')) value.pop_back();
    switch (io::fileKind(value)) {
    case io::FileKind::Missing: return "does not exist: make the folder first, or give one that does.";
    case io::FileKind::Unknown: return "cannot be reached: a folder above it cannot be opened.";
    default: return "is not a folder.";
    }
}

}  // namespace

std::optional<std::vector<std::string>> listImageFiles(std::string folder) {
    const std::optional<std::vector<io::FolderEntry>> entries = io::listFolder(folder);
    if (!entries) return std::nullopt;
    return imageNamesAmong(folder, *entries);
}

ImageTree listImageTree(const std::string& folder, const std::optional<io::FileIdentity>& notEntered) {
    ImageTree tree;
    walk(folder, "", notEntered, tree);
    return tree;
}

bool scanInputFolder(RunConfig& cfg, Console& console) {
    if (!cfg.allSubfolders) {
        std::optional<std::vector<ImageEntry>> images = listImages(cfg.inputDir);
        if (!images) return false;
        cfg.images = std::move(*images);
        return true;
    }
    ImageTree tree = listImageTree(cfg.inputDir, cfg.outputFolderIdentity);
    // The walk notes the input folder itself first when it cannot list it.
    if (!tree.unreadableFolders.empty() && tree.unreadableFolders.front() == cfg.inputDir) return false;
    for (const std::string& folder : tree.unreadableFolders) console.error(ErrorCode::FolderUnreadable, folder);
    cfg.images = std::move(tree.images);
    cfg.unreadableFolders = std::move(tree.unreadableFolders);
    return true;
}

std::optional<std::vector<ImageEntry>> listImages(const std::string& folder) {
    std::optional<std::vector<std::string>> names = listImageFiles(folder);
    if (!names) return std::nullopt;
    std::vector<ImageEntry> images;
    for (std::string& name : *names) images.push_back(ImageEntry{folder, std::move(name), {}});
    return images;
}

int resolveInput(const std::string& value, RunConfig& cfg, Console& console) {
    if (io::fileKind(value) == io::FileKind::Folder) {
        cfg.inputDir = io::withSeparator(value, io::Separators::SlashOrBackslash);
        // A folder the user may not list is not an empty one (error 5 would
        // send them looking for pictures that may well be there).
        if (!scanInputFolder(cfg, console)) return console.error(ErrorCode::FolderUnreadable, cfg.inputDir);
        if (cfg.images.empty()) return reportNoImages(cfg, console);
        return 0;
    }

    const size_t cut = value.find_last_of("/\\");
    cfg.inputDir = cut == std::string::npos ? std::string() : value.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? value : value.substr(cut + 1);
    if (!io::exists(value)) {
        // A name without its extension: the RAW file, else the DNG, either
        // with its extension in any case.
        std::optional<std::string> found = io::findWithExtensionInAnyCase(cfg.inputDir, name, "RAW");
        if (!found) found = io::findWithExtensionInAnyCase(cfg.inputDir, name, "DNG");
        if (!found) {
            const bool hasImageExtension = isRawName(name) || isDngName(name);
            return refuseInput(value,
                               hasImageExtension ? "does not exist."
                                                 : "does not exist, nor does a RAW or DNG file of that name.",
                               console);
        }
        name = *found;
    }
    if (isAppleDoubleName(name)) return console.error(ErrorCode::InputNotFound);
    cfg.images.assign(1, ImageEntry{cfg.inputDir, name, {}});

    if (isRawName(name)) return 0;
    if (isDngName(name)) {
        std::optional<uint64_t> length = io::fileLength(cfg.inputDir + name);
        if (!length) return refuseInput(cfg.inputDir + name, "cannot be read.", console);
        if (*length > MaxNamedDngSize) return refuseLargeDng(name, console);
        return 0;
    }
    return refuseInput(value, whyNotAnImage(cfg.inputDir, name), console);
}

int resolveOutput(const std::string& value, RunConfig& cfg, Console& console) {
    cfg.outputDir = io::withSeparator(value, io::Separators::SlashOrBackslash);
    if (io::fileKind(cfg.outputDir) == io::FileKind::Folder) return 0;
    const int status = console.error(ErrorCode::OutputNotFolder);
    console.printf("%s %s\n", value.empty() ? "\"\"" : value.c_str(), whyNotOutputFolder(value).c_str());
    return status;
}
