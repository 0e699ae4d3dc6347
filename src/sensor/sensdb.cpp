#include "sensor/sensdb.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "io/FileIO.h"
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

sensdb::sensdb(std::string programDir) : iniFile(std::move(programDir) + "sensdb.ini") {}

sensdb::~sensdb() = default;

int sensdb::LoadSensData() {
    MultiKeyIni ini;
    SI_Error status = visitSectionsWithKeys(ini, iniFile, [&](const char* section) {
        // Key names are matched exactly; the values keep their file order.
        Sensdbtype camera;
        for (const char* value : exactKeyValues(ini, section, "LevelCorrection"))
            camera.levelCorrection.push_back(levelValue(value));
        for (const char* value : exactKeyValues(ini, section, "Line"))
            camera.lines.push_back(static_cast<uint16_t>(leadingInteger(value)));
        // Camera numbers of 2^31 and more are stored as negative keys; the
        // same wrap-around maps the written negative name back to that key.
        cameras[static_cast<int>(leadingInteger(section))] = camera;
    });
    return status < 0 ? status : 0;
}

int sensdb::WriteSensData() {
    MultiKeyIni ini;
    char section[16];
    for (const auto& [number, camera] : cameras) {
        if (camera.lines.empty() && camera.levelCorrection.empty()) continue;
        std::snprintf(section, sizeof section, "%d", number);
        for (uint16_t line : camera.lines) {
            if (ini.SetLongValue(section, "Line", line, nullptr, false, false) < 0) return SI_NOMEM;
        }
        for (float level : camera.levelCorrection) {
            if (ini.SetDoubleValue(section, "LevelCorrection", level, nullptr, false) < 0) return SI_NOMEM;
        }
    }

    // The user's calibration must survive a crash or a full disk: the text is
    // rendered in memory and replaces sensdb.ini only once it is completely
    // written beside it.
    std::string text;
    SI_Error status = ini.Save(text, true);
    if (status < 0) return status;
    if (!io::writeFileAtomically(iniFile, text.data(), text.size())) return SI_FILE;
    return 0;
}
