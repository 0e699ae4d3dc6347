#pragma once
#include <cstdint>
#include <string>

// The 6-bit lens code of the camera's lens byte (bits 7 to 2; bits 0 and 1
// hold the frame-selector position) as six '0'/'1' characters, most
// significant bit first: the section name of the lens database.
[[nodiscard]] inline std::string lensCodeText(uint32_t lensByte) {
    std::string bits(6, '0');
    for (unsigned i = 0; i < 6; ++i)
        if (lensByte & (0x80u >> i)) bits[i] = '1';
    return bits;
}

// The numeric lens code of the lens byte (0 = no coded lens).
[[nodiscard]] constexpr uint8_t lensCodeValue(uint32_t lensByte) { return uint8_t((lensByte & 0xFFu) >> 2); }
