#pragma once
// One directory entry of the model: tag, type, count and the value's exact
// little-endian bytes as they go into the file.
#include <cstdint>
#include <vector>

namespace tiff {

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
};

}  // namespace tiff
