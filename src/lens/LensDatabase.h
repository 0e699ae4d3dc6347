#pragma once
// Lens data by 6-bit lens code, from a lensdb.ini file. The file is found
// and read by db/DatabaseFile; this class turns its sections into lenses.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/DatabaseFile.h"

struct Lens {
    std::vector<int32_t> apertures;  // f-numbers in 16.16 fixed point, ascending
    std::string maker;
    std::string model;
    std::string serialNo;
    double focalLength = 0.0;  // millimetres; 0 when the entry gives none (a zoom)
};

class LensDatabase {
public:
    // The file and its size limit: every lens code of the camera fits in a
    // few kilobytes. A default comes with the program.
    static constexpr uint64_t kMaxFileBytes = 1024 * 1024;
    static constexpr db::DatabaseKind kKind{"lensdb.ini", "lens", kMaxFileBytes, db::DatabaseKind::Use::Shipped};

    // The database file lensdb.ini of programDir (which ends with a separator).
    explicit LensDatabase(const std::string& programDir);
    // The database in file, wherever it lies.
    [[nodiscard]] static LensDatabase atFile(std::string file);
    // The database of places (db::findDatabase).
    explicit LensDatabase(db::DatabasePlaces places);

    // Reads the file; every section with at least one key becomes a lens.
    // Nothing is read unless it is Loaded.
    DatabaseLoad load();
    // The same for the file's content.
    void loadContent(const std::vector<uint8_t>& content);
    // The lens of a code text ("010011"), or null.
    [[nodiscard]] const Lens* find(const std::string& codeText) const;
    [[nodiscard]] bool empty() const { return lenses.empty(); }
    [[nodiscard]] const std::string& file() const { return file_.file(); }
    [[nodiscard]] const db::DatabaseFile& databaseFile() const { return file_; }

    std::map<std::string, Lens> lenses;

private:
    db::DatabaseFile file_;
};
