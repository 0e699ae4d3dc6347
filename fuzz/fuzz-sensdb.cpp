// sensdb.ini loading on a file's content.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sensor/SensorDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SensorDatabase sensors("");
    (void)sensors.loadContent(std::vector<uint8_t>(data, data + size));
    return 0;
}
