#include "io/FileNames.h"

#include <dirent.h>
#include <sys/stat.h>

namespace io {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string baseNameOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string upperCaseAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string withSeparator(std::string folder, Separators accepted) {
    if (folder.empty()) return folder;
    const char last = folder.back();
    const bool ends = last == '/' || (accepted == Separators::SlashOrBackslash && last == '\\');
    if (!ends) folder += '/';
    return folder;
}

std::optional<std::string> findWithExtensionInAnyCase(const std::string& folder, const std::string& base,
                                                      const std::string& extension) {
    const std::string given = base + "." + extension;
    if (exists(folder + given)) return given;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // The base name as given, only the extension in another case.
        if (!equalIgnoringCase(name, given) || name.substr(0, base.size()) != base) continue;
        if (!found || name < *found) found = std::string(name);
    }
    ::closedir(listing);
    return found;
}

}  // namespace io
