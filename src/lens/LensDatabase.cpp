#include "lens/LensDatabase.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "db/IniText.h"

namespace {

// An f-number in 16.16 fixed point, rounded half up. Values beyond the range
// of the 32-bit field saturate instead of overflowing the conversion.
int32_t fixedPointAperture(double fNumber) {
    double scaled = fNumber * 65536.0 + 0.5;
    if (!(scaled < 2147483648.0)) return std::numeric_limits<int32_t>::max();
    if (!(scaled > -2147483649.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

// Every section with a line becomes a lens. Key names are matched exactly;
// a single value is the key's first.
class LensSections final : public db::IniReader {
public:
    explicit LensSections(std::map<std::string, Lens>& lenses) : lenses_(lenses) {}

    bool enterSection(const std::string& name) override {
        section_ = name;
        lens_ = nullptr;
        return true;
    }

    void line(std::string_view key, std::string_view value) override {
        if (lens_ == nullptr) lens_ = &lensRead();
        if (key == "Aperture") lens_->apertures.push_back(fixedPointAperture(db::decimalValue(value)));
        if (!firstValue(key)) return;
        if (key == "Maker") lens_->maker = value;
        if (key == "Model") lens_->model = value;
        if (key == "SerialNo") lens_->serialNo = value;
        if (key == "FocalLength") lens_->focalLength = db::decimalValue(value);
    }

    void finish() {
        for (auto& [name, lens] : lenses_) std::sort(lens.apertures.begin(), lens.apertures.end());
    }

private:
    // The lens of the section, emptied the first time this text names it.
    Lens& lensRead() {
        Lens& lens = lenses_[section_];
        if (seenKeys_.try_emplace(section_).second) lens = Lens{};
        return lens;
    }
    // True the first time the section has key.
    bool firstValue(std::string_view key) { return seenKeys_[section_].insert(std::string(key)).second; }

    std::map<std::string, Lens>& lenses_;
    std::map<std::string, std::set<std::string>> seenKeys_;  // of each section this text named
    std::string section_;
    Lens* lens_ = nullptr;
};

}  // namespace

LensDatabase::LensDatabase(db::DatabasePlaces places) : file_(kKind, std::move(places)) {}

LensDatabase::LensDatabase(const std::string& programDir) : LensDatabase(db::DatabasePlaces{programDir + kKind.fileName, {}, {}}) {}

LensDatabase LensDatabase::atFile(std::string file) { return LensDatabase(db::DatabasePlaces{std::move(file), {}, {}}); }

const Lens* LensDatabase::find(const std::string& codeText) const {
    const auto it = lenses.find(codeText);
    return it == lenses.end() ? nullptr : &it->second;
}

DatabaseLoad LensDatabase::load() { return db::loadFile(file_, *this); }

void LensDatabase::loadContent(const std::vector<uint8_t>& content) {
    LensSections reader(lenses);
    db::readIni(content, reader);
    reader.finish();
}
