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
#include <string>

using IniFile = CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;

// A fresh reader/writer as both databases use it: plain 8-bit text, multi-line
// values off, and every occurrence of a repeated key kept.
class MultiKeyIni : public IniFile {
public:
    MultiKeyIni() : IniFile(false, false, false) { SetMultiKey(true); }
};

// Loads path into ini, then calls visit(sectionName, keyNames) for every
// section that has at least one key, in the order the library lists them.
// Returns the load status (negative on failure, when nothing is visited).
template <class Visit>
SI_Error visitSectionsWithKeys(MultiKeyIni& ini, const std::string& path, Visit visit) {
    SI_Error status = ini.LoadFile(path.c_str());
    if (status < 0) return status;
    IniFile::TNamesDepend sections;
    ini.GetAllSections(sections);
    for (const auto& section : sections) {
        IniFile::TNamesDepend keys;
        ini.GetAllKeys(section.pItem, keys);
        if (!keys.empty()) visit(section.pItem, keys);
    }
    return SI_OK;
}
