#include "sensor/SensorDatabase.h"

#include <cstdio>
#include <utility>

#include "io/FileIO.h"
#include "io/FileSystem.h"
#include "io/IniLibrary.h"
#include "sensor/SensorText.h"

SensorDatabase::SensorDatabase(const std::string& programDir)
    : file_(programDir + "sensdb.ini"), saveFile_(file_) {}

SensorDatabase SensorDatabase::atFile(std::string file) {
    SensorDatabase database("");
    database.file_ = file;
    database.saveFile_ = std::move(file);
    return database;
}

SensorDatabase SensorDatabase::atFiles(std::string readFile, std::string saveFile) {
    SensorDatabase database = atFile(std::move(readFile));
    database.saveFile_ = std::move(saveFile);
    return database;
}

DatabaseLoad SensorDatabase::load() {
    std::vector<uint8_t> content;
    const DatabaseLoad read = readIniFile(file_, kMaxFileBytes, content);
    if (read != DatabaseLoad::Loaded) return read;
    return loadContent(content) ? DatabaseLoad::Loaded : DatabaseLoad::Damaged;
}

bool SensorDatabase::loadContent(const std::vector<uint8_t>& content) {
    MultiKeyIni ini;
    return visitSectionsWithKeys(ini, content, [&](const char* section) {
        // Key names are matched exactly; the values keep their file order.
        CameraCorrections camera;
        for (const char* value : exactKeyValues(ini, section, "LevelCorrection"))
            camera.levelCorrection.push_back(levelValue(value));
        for (const char* value : exactKeyValues(ini, section, "Line")) camera.lines.push_back(lineValue(value));
        cameras[cameraKeyOf(section)] = camera;
    });
}

DatabaseLoad SensorDatabase::loadOnce() {
    if (loaded_) return *loaded_;
    auto content = std::make_shared<std::vector<uint8_t>>();
    loaded_ = readIniFile(file_, kMaxFileBytes, *content);
    if (*loaded_ == DatabaseLoad::Loaded) text_ = std::move(content);
    return *loaded_;
}

CameraCorrections& SensorDatabase::correctionsOf(uint32_t camera) {
    const int key = static_cast<int>(camera);
    if (const auto it = cameras.find(key); it != cameras.end() || !text_) return cameras[key];
    if (std::optional<CameraCorrections> scanned = scanCameraCorrections(*text_, key)) {
        return cameras[key] = std::move(*scanned);
    }
    // A text the library reads in a way of its own: read as it reads it.
    parseText();
    return cameras[key];
}

void SensorDatabase::parseText() {
    if (!text_ || parsed_) return;
    parsed_ = true;
    static_cast<void>(loadContent(*text_));
}

namespace {

// The lock file of a database file: hidden, beside it.
std::string lockFileOf(const std::string& file) {
    const size_t cut = file.rfind('/') + 1;  // 0 when there is no folder
    return file.substr(0, cut) + "." + file.substr(cut) + ".lock";
}

}  // namespace

namespace {

bool failBecause(std::string* reason, std::string text) {
    if (reason != nullptr) *reason = std::move(text);
    return false;
}

}  // namespace

bool SensorDatabase::saveLevels(int camera, const std::vector<float>& levels, std::string* reason) const {
    if (saveFile_.empty()) return failBecause(reason, "no place to save it");
    io::ExclusiveLock lock;
    if (!lock.acquire(lockFileOf(saveFile_))) return failBecause(reason, io::lastErrorText());
    // The file written holds what calibrations saved meanwhile; until it
    // exists, the other cameras come from the file this run read (a shared
    // one, say).
    const std::string source = io::exists(saveFile_) ? saveFile_ : file_;
    SensorDatabase current = atFiles(source, saveFile_);
    const DatabaseLoad read = current.load();
    if (read != DatabaseLoad::Loaded && (read != DatabaseLoad::Unreadable || io::exists(source)))
        return failBecause(reason, source + " could not be read again");
    current.cameras[camera].levelCorrection = levels;
    return current.save(reason);
}

bool SensorDatabase::save(std::string* reason) const {
    MultiKeyIni ini;
    char section[16];
    for (const auto& [number, camera] : cameras) {
        if (camera.lines.empty() && camera.levelCorrection.empty()) continue;
        std::snprintf(section, sizeof section, "%d", number);
        for (uint16_t line : camera.lines) {
            if (ini.SetLongValue(section, "Line", line, nullptr, false, false) < 0)
                return failBecause(reason, "out of memory");
        }
        for (float level : camera.levelCorrection) {
            if (ini.SetDoubleValue(section, "LevelCorrection", level, nullptr, false) < 0)
                return failBecause(reason, "out of memory");
        }
    }

    // The user's calibration must survive a crash or a full disk: the text is
    // rendered in memory and replaces sensdb.ini only once it is completely
    // written beside it.
    std::string text;
    if (ini.Save(text, true) < 0) return failBecause(reason, "out of memory");
    if (saveFile_.empty()) return failBecause(reason, "no place to save it");
    return io::writeFileAtomically(saveFile_, text.data(), text.size(), reason);
}
