/*
 * Reads a folder in one pass, taking each entry's kind from the directory record and asking lstat
 * only when the record leaves it unknown.
 */
#include "io/FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

namespace io {

std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder) {
    const std::string path = folder.empty() ? "." : folder;
    DIR* listing = ::opendir(path.c_str());
    if (listing == nullptr) return std::nullopt;
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(listing)) {
        FolderEntry item;
        item.name = entry->d_name;
        if (item.name == "." || item.name == "..") continue;
        if (entry->d_type != DT_UNKNOWN) {
            item.isFolder = entry->d_type == DT_DIR;
        } else {
            // Some file systems do not fill in the kind: then it is asked.
            struct stat st {};
            const std::string full = path.back() == '/' ? path + item.name : path + "/" + item.name;
            // lstat does not follow links, so a link to a folder is not a folder.
            item.isFolder = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(item));
    }
    ::closedir(listing);
    return entries;
}

}  // namespace io
