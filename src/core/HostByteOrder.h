#pragma once
// The byte order of the machine the program runs on. The files it reads and
// writes are little-endian, so on such a host a buffer of 16-bit samples
// already holds the file's bytes and needs no conversion.
#include <cstdint>
#include <cstring>

// True when the host stores multi-byte numbers least significant byte first.
[[nodiscard]] inline bool hostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
#endif
}
