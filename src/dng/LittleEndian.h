#pragma once
// Little-endian encoding of the values the DNG writer puts into a file,
// independent of the host's byte order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace le {

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 24));
}

// Writes count samples as 2 * count bytes, least significant byte first.
inline void encodeSamples16(const uint16_t* samples, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = uint8_t(samples[i]);
        out[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
}

// True when the host stores multi-byte numbers least significant byte first,
// so that a buffer of 16-bit samples already has the file's byte order.
[[nodiscard]] inline bool hostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
#endif
}

}  // namespace le
