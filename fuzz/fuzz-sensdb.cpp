// sensdb.ini loading on a file's content, and the scan of one camera's
// values against it: whatever the scan reads must be what the library read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sensor/SensorDatabase.h"
#include "sensor/SensorText.h"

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
    if (!sensors.loadContent(content)) return 0;
    for (const auto& [camera, values] : sensors.cameras) {
        const auto scanned = scanCameraCorrections(content, camera);
        if (scanned && !sameValues(*scanned, values)) std::abort();
    }
    return 0;
}
