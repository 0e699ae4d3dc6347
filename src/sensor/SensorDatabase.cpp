/*
 * Holds the corrections of cameras in a map and moves them between memory and the INI file. There
 * are two ways in: load() parses everything, while loadOnce() only keeps the bytes and
 * correctionsOf() parses one camera's sections on demand. There are also two ways out: save()
 * writes the map as it is, and saveLevels() merges one camera's levels into what the file holds at
 * that moment.
 */
#include "sensor/SensorDatabase.h"

#include <utility>

#include "db/IniText.h"

SensorDatabase::SensorDatabase(db::DatabasePlaces places) : file_(kKind, std::move(places)) {}

SensorDatabase::SensorDatabase(const std::string& programDir)
    : SensorDatabase(db::DatabasePlaces{programDir + kKind.fileName, programDir + kKind.fileName, {}}) {}

SensorDatabase SensorDatabase::atFile(std::string file) { return atFiles(file, file); }

SensorDatabase SensorDatabase::atFiles(std::string readFile, std::string saveFile) {
    return SensorDatabase(db::DatabasePlaces{std::move(readFile), std::move(saveFile), {}});
}

DatabaseLoad SensorDatabase::load() { return db::loadFile(file_, *this); }

void SensorDatabase::loadContent(const std::vector<uint8_t>& content) {
    readCameraSections(content, std::nullopt, cameras);
}

DatabaseLoad SensorDatabase::loadOnce() {
    // A failed read is remembered too, so a file that appears later is not noticed by this object.
    if (loaded_) return *loaded_;
    auto content = std::make_shared<std::vector<uint8_t>>();
    loaded_ = file_.read(*content);
    if (*loaded_ == DatabaseLoad::Loaded) text_ = std::move(content);
    return *loaded_;
}

CameraCorrections& SensorDatabase::correctionsOf(uint32_t camera) {
    // The same wrap as in cameraKeyOf, so both sides meet at one key: 3000000000 becomes
    // -1294967296.
    const int key = static_cast<int>(camera);
    // Without text this creates an empty entry, which later calls take as found. Call loadOnce()
    // first, or the camera's sections are not looked up afterwards.
    if (const auto it = cameras.find(key); it != cameras.end() || !text_) return cameras[key];
    readCameraSections(*text_, key, cameras);
    // Creates an empty entry when no section named the camera, so the text is not searched again.
    return cameras[key];
}

std::string SensorDatabase::text() const {
    db::IniWriter ini;
    for (const auto& [number, camera] : cameras) {
        // Lookups of unknown cameras leave empty entries behind; they get no section.
        if (camera.lines.empty() && camera.levelCorrection.empty()) continue;
        ini.section(std::to_string(number));
        for (uint16_t line : camera.lines) ini.line("Line", static_cast<long long>(line));
        for (float level : camera.levelCorrection) ini.line("LevelCorrection", static_cast<double>(level));
    }
    return ini.text();
}

bool SensorDatabase::save(std::string* reason) const {
    // The user's calibration must survive a crash or a full disk: the text is
    // made in memory and replaces sensdb.ini only once it is completely
    // written beside it.
    db::SaveResult saved = file_.write(text());
    if (!saved && reason != nullptr) *reason = std::move(saved.reason);
    return saved.saved;
}

db::SaveResult SensorDatabase::saveLevels(int camera, const std::vector<float>& levels,
                                          const db::LockWaiting& waiting) const {
    return file_.rewrite(
        [&](const std::vector<uint8_t>& current) {
            // A scratch database takes the file's current content, so neither this object's
            // cameras nor its unsaved changes get into the file.
            SensorDatabase now(db::DatabasePlaces{});
            now.loadContent(current);
            now.cameras[camera].levelCorrection = levels;
            return now.text();
        },
        waiting);
}
