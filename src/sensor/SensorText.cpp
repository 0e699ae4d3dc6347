/*
 * Fills the camera map from INI text. The INI reader reports sections and lines to CameraSections,
 * which turns each section name into a map key and appends the values to that camera. Its state
 * lasts for one pass over one text.
 */
#include "sensor/SensorText.h"

#include <cfloat>
#include <cmath>
#include <set>

#include "db/IniText.h"

int cameraKeyOf(std::string_view sectionName) { return static_cast<int>(db::integerValue(sectionName)); }

float levelValue(std::string_view text) {
    const double v = db::decimalValue(text);
    // Converting a double beyond float's range is undefined, so such a value becomes an infinity:
    // 1e39 gives +infinity.
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

// Keeps the low 16 bits: 65537 becomes 1.
uint16_t lineValue(std::string_view text) { return static_cast<uint16_t>(db::integerValue(text)); }

namespace {

class CameraSections final : public db::IniReader {
public:
    CameraSections(std::optional<int> camera, std::map<int, CameraCorrections>& cameras)
        : only_(camera), cameras_(cameras) {}

    bool enterSection(const std::string& name) override {
        key_ = cameraKeyOf(name);
        // Left null until the section's first line, so a section without lines neither creates a
        // camera nor empties one.
        values_ = nullptr;
        return !only_ || *only_ == key_;
    }

    // Key names are matched exactly; the values keep their file order.
    void line(std::string_view key, std::string_view value) override {
        if (values_ == nullptr) values_ = &cameraRead();
        if (key == "LevelCorrection") {
            values_->levelCorrection.push_back(levelValue(value));
        } else if (key == "Line") {
            values_->lines.push_back(lineValue(value));
        }
    }

private:
    // The camera of the section, emptied the first time this text names it.
    CameraCorrections& cameraRead() {
        CameraCorrections& values = cameras_[key_];
        // Values from an earlier load are dropped once per text; a second section of the same
        // camera then adds to the first instead of replacing it.
        if (read_.insert(key_).second) values = CameraCorrections{};
        return values;
    }

    std::optional<int> only_;
    std::map<int, CameraCorrections>& cameras_;
    std::set<int> read_;  // the cameras this text has named so far
    int key_ = 0;
    // Points into cameras_; a std::map keeps its elements in place when others are added.
    CameraCorrections* values_ = nullptr;
};

}  // namespace

void readCameraSections(const std::vector<uint8_t>& content, std::optional<int> camera,
                        std::map<int, CameraCorrections>& cameras) {
    // A new reader per call starts with an empty read_, so reading a text again replaces values
    // and does not double them.
    CameraSections reader(camera, cameras);
    db::readIni(content, reader);
}
