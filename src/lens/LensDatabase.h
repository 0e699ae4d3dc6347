#pragma once
// Lens data by 6-bit lens code, from a lensdb.ini file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "io/DatabaseLoad.h"

struct Lens {
    std::vector<int32_t> apertures;  // f-numbers in 16.16 fixed point, ascending
    std::string maker;
    std::string model;
    std::string serialNo;
    double focalLength = 0.0;  // millimetres; 0 when the entry gives none (a zoom)
};

class LensDatabase {
public:
    // The database file lensdb.ini of programDir (which ends with a separator).
    explicit LensDatabase(const std::string& programDir);
    // The database in file, wherever it lies.
    [[nodiscard]] static LensDatabase atFile(std::string file);

    // The longest lensdb.ini that is read: every lens code of the camera
    // fits in a few kilobytes.
    static constexpr uint64_t kMaxFileBytes = 1024 * 1024;

    // Reads the file; every section with at least one key becomes a lens.
    // Nothing is read unless it is Loaded.
    DatabaseLoad load();
    // The same for the file's content.
    bool loadContent(const std::vector<uint8_t>& content);
    // The lens of a code text ("010011"), or null.
    [[nodiscard]] const Lens* find(const std::string& codeText) const;
    [[nodiscard]] bool empty() const { return lenses.empty(); }
    [[nodiscard]] const std::string& file() const { return file_; }

    std::map<std::string, Lens> lenses;

private:
    std::string file_;
};
