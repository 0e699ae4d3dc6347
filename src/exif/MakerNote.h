#pragma once
// The Leica MakerNote: a maker's 8-byte signature, a little-endian entry
// count and 12-byte entries, whatever the order of the surrounding block.
// One reader serves the MakerNote of a JPG (whose out-of-line values count
// from byte 8) and the one of a camera DNG (counting from byte 0).
#include <cstdint>
#include <optional>
#include <vector>

#include "exif/ExifRecord.h"
#include "tiff/Rational.h"

// Fills the MakerNote fields of record from the JPG's MakerNote: serial
// number, lens byte, light values and white-balance levels. An entry whose
// value does not lie wholly inside the note, or is shorter than its rule
// reads, or has a type of unknown size, contributes nothing; of a repeated
// tag the last entry counts.
void readJpegMakerNote(const std::vector<uint8_t>& note, ExifRecord& record);

// The values the repair of a camera DNG uses.
struct CameraMakerNote {
    uint32_t serialNumber = 0;
    uint32_t lensValue = 0;  // lens code in bits 7 to 2, 0 = no coded lens
    SRational mn0311{0, 0};
    SRational mn0312{0, 0};
    SRational mn0313{0, 0};
};

// The camera DNG's MakerNote values, taken from the value fields of the
// first entries 0x0303 (serial number), 0x0310 (lens byte) and 0x0311 to
// 0x0313 (offsets of the three light values, counted from the note's first
// byte). Nothing when the note is shorter than the 94 bytes its seven
// entries take, lacks one of the five entries or a light value lies outside it.
[[nodiscard]] std::optional<CameraMakerNote> readCameraMakerNote(const std::vector<uint8_t>& note);
