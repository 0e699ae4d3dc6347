#pragma once
// Little-endian encoding of the values that go into a TIFF file, whatever
// the host's byte order.
#include <cstdint>
#include <vector>

namespace tiff {

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

}  // namespace tiff
