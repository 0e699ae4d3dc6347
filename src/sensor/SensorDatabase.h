#pragma once
// Sensor correction data by camera number, from a sensdb.ini file.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/DatabaseLoad.h"

struct CameraCorrections {
    std::vector<uint16_t> lines;         // segments: column, first row, column, end row
    std::vector<float> levelCorrection;  // dark-level offset per RAW-frame column
};

class SensorDatabase {
public:
    // The database file sensdb.ini of programDir (which ends with a separator).
    explicit SensorDatabase(const std::string& programDir);
    // The database in file, wherever it lies.
    [[nodiscard]] static SensorDatabase atFile(std::string file);
    // The database read from readFile that a calibration writes to saveFile
    // (empty: nowhere, so save() fails).
    [[nodiscard]] static SensorDatabase atFiles(std::string readFile, std::string saveFile);

    // The longest sensdb.ini that is read: a camera's section takes about
    // 110 kB, so this holds some six hundred bodies.
    static constexpr uint64_t kMaxFileBytes = 64 * 1024 * 1024;

    // Reads the file into cameras (sections replace what is there); nothing
    // is read unless it is Loaded.
    DatabaseLoad load();
    // The same for the file's content.
    bool loadContent(const std::vector<uint8_t>& content);
    // Reads the file's text the first time, without parsing it; afterwards
    // the first result again, without reading the file anew. A copy shares
    // the text read.
    DatabaseLoad loadOnce();
    // The values of camera (its serial number): the first time taken from
    // the text of loadOnce(), reading only that camera's sections, and kept
    // in cameras; none when no text was read or no section names it.
    CameraCorrections& correctionsOf(uint32_t camera);
    // Writes every camera's Line values, then its LevelCorrection values,
    // cameras in ascending number, to saveFile(); it is replaced only once the new
    // content is completely written beside it. False on any failure, with
    // the reason (when asked for) in the system's words.
    [[nodiscard]] bool save(std::string* reason = nullptr) const;
    // Saves a calibration: camera's LevelCorrection values become levels in
    // saveFile(), and everything else stays as that file has it at that
    // moment (as the file read has it, while saveFile() does not exist).
    // Under a lock that other runs respect, the file is read anew, changed and
    // written, so that calibrations made at the same time all survive; the
    // cameras in memory are left as they are. False on any failure, and when
    // a file there cannot be read (the file then stays as it was).
    [[nodiscard]] bool saveLevels(int camera, const std::vector<float>& levels, std::string* reason = nullptr) const;
    // The file read, and the file save() writes.
    [[nodiscard]] const std::string& file() const { return file_; }
    [[nodiscard]] const std::string& saveFile() const { return saveFile_; }

    // The folders where the file was looked for, for the messages about it.
    std::vector<std::string> searchedFolders;

    // Camera numbers of 2^31 and more are kept as negative keys.
    std::map<int, CameraCorrections> cameras;

private:
    // Every camera of the text read into cameras, once.
    void parseText();

    std::string file_;
    std::string saveFile_;
    std::optional<DatabaseLoad> loaded_;
    std::shared_ptr<const std::vector<uint8_t>> text_;  // the file's bytes, from loadOnce()
    bool parsed_ = false;
};
