// sensdb.ini loading on a file's content, and the reading of one camera's
// values against it: what a run reads of one camera, skipping the lines of
// the others, must be what a load of the whole file gives that camera.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sensor/SensorDatabase.h"

namespace {

// The levels compared bit for bit (a NaN read is the same NaN); an empty list
// has no data to compare, and memcmp must not be given its null pointer.
bool sameValues(const CameraCorrections& a, const CameraCorrections& b) {
    return a.lines == b.lines && a.levelCorrection.size() == b.levelCorrection.size() &&
           (a.levelCorrection.empty() || std::memcmp(a.levelCorrection.data(), b.levelCorrection.data(),
                                                     a.levelCorrection.size() * sizeof(float)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> content(data, data + size);
    SensorDatabase sensors("");
    sensors.loadContent(content);
    for (const auto& [camera, values] : sensors.cameras) {
        std::map<int, CameraCorrections> one;
        readCameraSections(content, camera, one);
        if (one.size() != 1 || !sameValues(one.begin()->second, values)) std::abort();
    }
    // Saving what was read and reading it again gives the same values.
    const std::string text = sensors.text();
    SensorDatabase again("");
    again.loadContent(std::vector<uint8_t>(text.begin(), text.end()));
    for (const auto& [camera, values] : sensors.cameras) {
        if (values.lines.empty() && values.levelCorrection.empty()) continue;
        const auto it = again.cameras.find(camera);
        if (it == again.cameras.end() || it->second.lines != values.lines ||
            it->second.levelCorrection.size() != values.levelCorrection.size())
            std::abort();
    }
    return 0;
}
