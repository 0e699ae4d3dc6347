#include "sensor/SensorDatabase.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "io/FileIO.h"
#include "io/FileSystem.h"
#include "io/IniLibrary.h"

namespace {

// Integer text as atoi reads it (leading blanks, sign, digits; anything else
// ends the number), without atoi's undefined result for long digit strings.
long leadingInteger(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

// A stored offset: atof of the text, narrowed to float. A value beyond the
// float range becomes an infinity of its sign rather than an undefined
// conversion.
float levelValue(const char* text) {
    double v = text ? std::strtod(text, nullptr) : 0.0;
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

}  // namespace

SensorDatabase::SensorDatabase(const std::string& programDir) : file_(programDir + "sensdb.ini") {}

SensorDatabase SensorDatabase::atFile(std::string file) {
    SensorDatabase database("");
    database.file_ = std::move(file);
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
        for (const char* value : exactKeyValues(ini, section, "Line"))
            camera.lines.push_back(static_cast<uint16_t>(leadingInteger(value)));
        // Camera numbers of 2^31 and more are stored as negative keys; the
        // same wrap-around maps the written negative name back to that key.
        cameras[static_cast<int>(leadingInteger(section))] = camera;
    });
}

DatabaseLoad SensorDatabase::loadOnce() {
    if (!loaded_) loaded_ = load();
    return *loaded_;
}

namespace {

// The lock file of a database file: hidden, beside it.
std::string lockFileOf(const std::string& file) {
    const size_t cut = file.rfind('/') + 1;  // 0 when there is no folder
    return file.substr(0, cut) + "." + file.substr(cut) + ".lock";
}

}  // namespace

bool SensorDatabase::saveLevels(int camera, const std::vector<float>& levels) const {
    io::ExclusiveLock lock;
    if (!lock.acquire(lockFileOf(file_))) return false;
    SensorDatabase current = atFile(file_);
    const DatabaseLoad read = current.load();
    if (read != DatabaseLoad::Loaded && (read != DatabaseLoad::Unreadable || io::exists(file_))) return false;
    current.cameras[camera].levelCorrection = levels;
    return current.save();
}

bool SensorDatabase::save() const {
    MultiKeyIni ini;
    char section[16];
    for (const auto& [number, camera] : cameras) {
        if (camera.lines.empty() && camera.levelCorrection.empty()) continue;
        std::snprintf(section, sizeof section, "%d", number);
        for (uint16_t line : camera.lines) {
            if (ini.SetLongValue(section, "Line", line, nullptr, false, false) < 0) return false;
        }
        for (float level : camera.levelCorrection) {
            if (ini.SetDoubleValue(section, "LevelCorrection", level, nullptr, false) < 0) return false;
        }
    }

    // The user's calibration must survive a crash or a full disk: the text is
    // rendered in memory and replaces sensdb.ini only once it is completely
    // written beside it.
    std::string text;
    if (ini.Save(text, true) < 0) return false;
    return io::writeFileAtomically(file_, text.data(), text.size());
}
