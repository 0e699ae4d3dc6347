#pragma once
// The one way this program includes the INI library: the case-insensitive,
// narrow-character instance, used for lensdb.ini and sensdb.ini.
//
// The library is used header-only. SI_IMPLEMENTATION asks the system header
// for its method bodies (Debian's packaging otherwise expects a separate
// archive to be linked), and SI_NO_CONVERSION leaves out the wide-character
// converters, which need a header the package does not ship and which plain
// 8-bit INI text never uses.
#ifndef SI_IMPLEMENTATION
#define SI_IMPLEMENTATION
#endif
#ifndef SI_NO_CONVERSION
#define SI_NO_CONVERSION
#endif
#include <SimpleIni.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/DatabaseLoad.h"
#include "io/FileIO.h"

using IniFile = CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;

// A fresh reader/writer as both databases use it: plain 8-bit text, multi-line
// values off, and every occurrence of a repeated key kept.
class MultiKeyIni : public IniFile {
public:
    MultiKeyIni() : IniFile(false, false, false) { SetMultiKey(true); }
};

// Loads content (a whole file's bytes) into ini, then calls
// visit(sectionName) for every section that has at least one key, in the
// order the library lists them. False when the content cannot be parsed;
// then nothing is visited. The library's own status codes stay here.
template <class Visit>
bool visitSectionsWithKeys(MultiKeyIni& ini, const std::vector<uint8_t>& content, Visit visit) {
    const SI_Error status = ini.LoadData(reinterpret_cast<const char*>(content.data()), content.size());
    if (status < 0) return false;
    IniFile::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        IniFile::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        if (!keys.empty()) visit(section.pItem);
    }
    return true;
}

// The whole database file at path, when it is at most maxBytes long. Read
// through the program's own file reader, which takes regular files only: the
// library's loader would try to size a folder or a device. A database is a
// small text file; one far larger (a mistake, or a sparse file of gigabytes)
// would cost every run its time and memory, so its size is looked at before
// a single byte is read.
[[nodiscard]] inline DatabaseLoad readIniFile(const std::string& path, uint64_t maxBytes,
                                              std::vector<uint8_t>& content) {
    io::InputFile file;
    if (!file.open(path)) return DatabaseLoad::Unreadable;
    if (file.length() > maxBytes) return DatabaseLoad::TooLarge;
    content.resize(static_cast<size_t>(file.length()));
    if (file.readAt(0, content.data(), content.size()) != content.size()) return DatabaseLoad::Unreadable;
    return DatabaseLoad::Loaded;
}

// The values of every line of section whose key is spelled exactly key, case
// included, in file order. The library itself finds keys regardless of case
// and names each key by its first spelling, so its own lookups would let a
// line such as "line = 1" add its value to the "Line" values, or hide them
// all when it comes first.
inline std::vector<const char*> exactKeyValues(const IniFile& ini, const char* section, const char* key) {
    std::vector<const char*> values;
    const IniFile::TKeyVal* lines = ini.GetSection(section);
    if (!lines) return values;
    // Lines of equal keys stand in the order they were loaded.
    const auto range = lines->equal_range(IniFile::Entry(key));
    for (auto it = range.first; it != range.second; ++it)
        if (std::strcmp(it->first.pItem, key) == 0) values.push_back(it->second);
    return values;
}
