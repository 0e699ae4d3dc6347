#pragma once
// Listing a folder's entries with their kinds.
#include <optional>
#include <string>
#include <vector>

namespace io {

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};
// The entries of folder (empty: the working folder), without "." and "..",
// in the order the system lists them. Nothing when it cannot be listed.
[[nodiscard]] std::optional<std::vector<FolderEntry>> listFolder(const std::string& folder);

}  // namespace io
