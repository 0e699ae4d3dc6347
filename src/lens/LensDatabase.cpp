#include "lens/LensDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "io/IniLibrary.h"


namespace {

// The longest leading decimal number of text (leading blanks skipped, an
// optional sign, digits with an optional fraction and exponent); 0 when the
// text does not start with one. Only plain decimal notation counts, so values
// such as "inf", "nan" or hexadecimal text read as 0 instead of as numbers no
// lens has.
double leadingDecimal(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    bool any = p != digits;
    if (*p == '.') {
        ++p;
        const char* fraction = p;
        while (*p >= '0' && *p <= '9') ++p;
        any = any || p != fraction;
    }
    if (!any) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    std::string number(start, p);
    return std::strtod(number.c_str(), nullptr);
}

// An f-number in 16.16 fixed point, rounded half up. Values beyond the range
// of the 32-bit field saturate instead of overflowing the conversion.
int32_t fixedPointAperture(double fNumber) {
    double scaled = fNumber * 65536.0 + 0.5;
    if (!(scaled < 2147483648.0)) return std::numeric_limits<int32_t>::max();
    if (!(scaled > -2147483649.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

}  // namespace

LensDatabase::LensDatabase(const std::string& programDir) : file_(programDir + "lensdb.ini") {}

LensDatabase LensDatabase::atFile(std::string file) {
    LensDatabase database("");
    database.file_ = std::move(file);
    return database;
}

const Lens* LensDatabase::find(const std::string& codeText) const {
    const auto it = lenses.find(codeText);
    return it == lenses.end() ? nullptr : &it->second;
}

DatabaseLoad LensDatabase::load() {
    std::vector<uint8_t> content;
    const DatabaseLoad read = readIniFile(file_, kMaxFileBytes, content);
    if (read != DatabaseLoad::Loaded) return read;
    return loadContent(content) ? DatabaseLoad::Loaded : DatabaseLoad::Damaged;
}

bool LensDatabase::loadContent(const std::vector<uint8_t>& content) {
    MultiKeyIni ini;
    return visitSectionsWithKeys(ini, content, [&](const char* section) {
        // Key names are matched exactly; a single value is the key's first.
        auto text = [&](const char* key) {
            const std::vector<const char*> values = exactKeyValues(ini, section, key);
            return values.empty() ? std::string() : std::string(values.front());
        };
        Lens lens;
        lens.maker = text("Maker");
        lens.model = text("Model");
        lens.serialNo = text("SerialNo");
        lens.focalLength = leadingDecimal(text("FocalLength").c_str());
        for (const char* value : exactKeyValues(ini, section, "Aperture"))
            lens.apertures.push_back(fixedPointAperture(leadingDecimal(value)));
        std::sort(lens.apertures.begin(), lens.apertures.end());
        lenses[section] = lens;
    });
}
