#pragma once
#include <cstdint>

// The sensor's analogue gain relative to the base ISO 160. Only the camera's
// own ISO steps above the base count; every other value is taken as gain 1.
[[nodiscard]] constexpr int isoGainFactor(uint16_t iso) {
    switch (iso) {
        case 320: return 2;
        case 640: return 4;
        case 1250: return 8;
        case 2500: return 16;
        default: return 1;
    }
}
