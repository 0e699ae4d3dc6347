#pragma once
// The flat fields of cameras and lenses, from a flatdb.ini file. The file is
// found, read, locked and saved by db/DatabaseFile, by the rules of a
// database the program writes (as sensdb.ini); its text is
// sensor/FlatFieldText.h. The text is read once for a run and shared by the
// images, which only read it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DatabaseFile.h"
#include "sensor/FlatFieldText.h"

class FlatDatabase {
public:
    // An entry takes some 22 kB: this holds every lens and stop of a few
    // dozen bodies, and keeps a mistaken file from costing a run its memory.
    static constexpr uint64_t kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr db::DatabaseKind kKind{"flatdb.ini", "flat field", kMaxFileBytes,
                                            db::DatabaseKind::Use::Written};

    // The database of places (db::findDatabase); none: no file at all.
    explicit FlatDatabase(db::DatabasePlaces places = {}) : file_(kKind, std::move(places)) {}

    // Reads the file's text the first time; afterwards the first result
    // again, without reading the file anew.
    DatabaseLoad loadOnce();
    // The entries of camera and lens in the text read (none without one).
    [[nodiscard]] FlatFieldEntries entriesOf(uint32_t camera, const std::string& lens) const;
    // Saves entry: under the database's lock the file is read anew, the
    // entry of the same camera, lens and f-number replaced (or added) and
    // everything else kept (db::DatabaseFile::rewrite).
    [[nodiscard]] db::SaveResult saveEntry(const FlatFieldEntry& entry, const db::LockWaiting& waiting = nullptr) const;

    [[nodiscard]] const db::DatabaseFile& databaseFile() const { return file_; }
    [[nodiscard]] db::DatabaseFile& databaseFile() { return file_; }

private:
    db::DatabaseFile file_;
    std::optional<DatabaseLoad> loaded_;
    std::shared_ptr<const std::vector<uint8_t>> text_;
};
