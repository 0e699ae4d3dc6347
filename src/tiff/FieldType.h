#pragma once
// The TIFF 6.0 field types and the one table of their sizes.
#include <cstdint>

namespace tiff {

enum class FieldType : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    SByte = 6,
    Undefined = 7,
    SShort = 8,
    SLong = 9,
    SRational = 10,
    Float = 11,
    Double = 12,
};

[[nodiscard]] constexpr uint16_t typeCode(FieldType type) { return static_cast<uint16_t>(type); }

// Bytes per value of the type codes 1 to 12, 0 for any other code.
inline constexpr uint8_t kFieldSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

[[nodiscard]] constexpr uint32_t fieldSize(uint16_t type) { return type < 13 ? kFieldSizes[type] : 0; }

// The types 1 to 10, which the directory model stores and the DNG writer
// writes; an entry of any other type cannot be carried over faithfully.
[[nodiscard]] constexpr bool isModelledType(uint16_t type) { return type >= 1 && type <= 10; }

}  // namespace tiff
