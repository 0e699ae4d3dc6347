#pragma once
// Sensor correction data by camera number, from a sensdb.ini file. The file
// is found, read, locked and saved by db/DatabaseFile; this class turns its
// sections into cameras and back.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DatabaseFile.h"
#include "sensor/SensorText.h"

class SensorDatabase {
public:
    // The file, its size limit (a camera's section takes about 110 kB, so
    // this holds some six hundred bodies) and that -sd writes it.
    static constexpr uint64_t kMaxFileBytes = 64 * 1024 * 1024;
    static constexpr db::DatabaseKind kKind{"sensdb.ini", "sensor", kMaxFileBytes, db::DatabaseKind::Use::Written};

    // The database file sensdb.ini of programDir (which ends with a separator).
    explicit SensorDatabase(const std::string& programDir);
    // The database in file, wherever it lies.
    [[nodiscard]] static SensorDatabase atFile(std::string file);
    // The database read from readFile that a calibration writes to saveFile
    // (empty: nowhere, so save() fails).
    [[nodiscard]] static SensorDatabase atFiles(std::string readFile, std::string saveFile);
    // The database of places (db::findDatabase).
    explicit SensorDatabase(db::DatabasePlaces places);

    // Reads the file into cameras (sections replace what is there); nothing
    // is read unless it is Loaded.
    DatabaseLoad load();
    // The same for the file's content.
    void loadContent(const std::vector<uint8_t>& content);
    // Reads the file's text the first time, without parsing it; afterwards
    // the first result again, without reading the file anew. A copy shares
    // the text read.
    DatabaseLoad loadOnce();
    // The values of camera (its serial number): the first time taken from
    // the text of loadOnce(), reading only that camera's sections, and kept
    // in cameras; none when no text was read or no section names it.
    CameraCorrections& correctionsOf(uint32_t camera);
    // The text of the file as it would hold cameras: every camera's Line
    // values, then its LevelCorrection values, cameras in ascending number.
    [[nodiscard]] std::string text() const;
    // Writes text() to saveFile(); it is replaced only once the new content
    // is completely written beside it. False on any failure, with the reason
    // (when asked for) in the system's words.
    [[nodiscard]] bool save(std::string* reason = nullptr) const;
    // Saves a calibration: camera's LevelCorrection values become levels in
    // saveFile(), and everything else stays as that file has it at that
    // moment (db::DatabaseFile::rewrite, under the database's lock); the
    // cameras in memory are left as they are.
    [[nodiscard]] db::SaveResult saveLevels(int camera, const std::vector<float>& levels,
                                            const db::LockWaiting& waiting = nullptr) const;
    // The file read, and the file save() writes.
    [[nodiscard]] const std::string& file() const { return file_.file(); }
    [[nodiscard]] const std::string& saveFile() const { return file_.saveFile(); }
    [[nodiscard]] const db::DatabaseFile& databaseFile() const { return file_; }
    [[nodiscard]] db::DatabaseFile& databaseFile() { return file_; }

    // Camera numbers of 2^31 and more are kept as negative keys.
    std::map<int, CameraCorrections> cameras;

private:
    db::DatabaseFile file_;
    std::optional<DatabaseLoad> loaded_;
    std::shared_ptr<const std::vector<uint8_t>> text_;  // the file's bytes, from loadOnce()
};
