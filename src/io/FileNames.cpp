/*
 * Text helpers split and compare file names, folding ASCII letters alone, and the disk lookup
 * builds on them, listing the folder only when the exact name is absent.
 */
#include "io/FileNames.h"

#include "io/FileSystem.h"

namespace io {

namespace {

// Other bytes, those of UTF-8 sequences included, pass unchanged whatever the locale.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::string baseNameOf(const std::string& name) {
    // Only the last dot cuts: A.B.RAW gives A.B, and .RAW gives an empty name.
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
    // Empty means the working folder; an added '/' would make it the root.
    if (folder.empty()) return folder;
    const char last = folder.back();
    const bool ends = last == '/' || (accepted == Separators::SlashOrBackslash && last == '\\');
    if (!ends) folder += '/';
    return folder;
}

std::optional<std::string> findWithExtensionInAnyCase(const std::string& folder, const std::string& base,
                                                      const std::string& extension) {
    const std::string given = base + "." + extension;
    // The two are joined as they stand, so folder must be empty or end with a separator.
    if (exists(folder + given)) return given;
    const std::optional<std::vector<FolderEntry>> entries = listFolder(folder);
    if (!entries) return std::nullopt;
    std::optional<std::string> found;
    for (const FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        // The base name as given, only the extension in another case.
        if (!equalIgnoringCase(name, given) || name.compare(0, base.size(), base) != 0) continue;
        // Entries come in the system's order, so the smallest is kept: RAW beats Raw, Raw beats
        // raw.
        if (!found || name < *found) found = name;
    }
    return found;
}

}  // namespace io
