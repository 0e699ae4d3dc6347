// The Leica MakerNote: serial number, lens byte, the light values behind the
// camera's f-number estimate and the white-balance levels. Everything in it
// is little-endian, whatever the order of the surrounding Exif block. An
// entry whose value does not lie wholly inside the MakerNote, or is shorter
// than its rule reads, or has a type of unknown size, contributes nothing.
#include <optional>

#include "exif/EXIFInfo.h"
#include "io/ByteReader.h"
#include "lens/LensCode.h"

namespace {

using io::ByteReader;

constexpr uint64_t kCountAt = 8;       // the entry count follows the maker's 8-byte signature
constexpr uint64_t kFirstEntry = 10;
constexpr uint64_t kEntrySize = 12;
constexpr uint64_t kValueOrigin = 8;   // out-of-line offsets count from this byte

// Bytes per value of TIFF types 1 to 12; 0 for a type of unknown size.
uint64_t elementSize(uint8_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// The value bytes of the entry at offs: inline when at most 4 bytes long,
// else at the offset of the value field. Absent when they leave the MakerNote.
std::optional<ByteReader> entryValue(const ByteReader& mn, uint64_t offs) {
    const uint64_t size = elementSize(uint8_t(mn.u16(offs + 2).value_or(0)));
    if (size == 0) return std::nullopt;
    const uint64_t length = size * mn.u32(offs + 4).value_or(0);
    if (length <= 4) return mn.sub(offs + 8, length);
    return mn.sub(kValueOrigin + mn.u32(offs + 8).value_or(0), length);
}

// A rational of the value (numerator, then denominator); unchanged when
// the value is shorter than 8 bytes.
void takeRational(const ByteReader& value, Rational& field) {
    const auto num = value.u32(0), den = value.u32(4);
    if (num && den) field = {*num, *den};
}

}  // namespace

int EXIFInfo::ParseMakerNote() {
    const ByteReader mn(makerNote, io::ByteOrder::Little);
    const uint16_t n = mn.u16(kCountAt).value_or(0);
    for (uint64_t k = 0; k < n; ++k) {
        const uint64_t offs = kFirstEntry + kEntrySize * k;
        if (!mn.has(offs, kEntrySize)) break;  // this entry and all after it lie past the end
        const auto value = entryValue(mn, offs);
        if (!value) continue;
        switch (*mn.u16(offs)) {
            case 0x0303:
                if (auto v = value->u32(0)) serialNumber = *v;
                break;
            case 0x0310:
                if (auto b = value->u8(0)) {
                    lensCode = lensCodeValue(*b);
                    lensCodeBits = lensCodeText(*b);
                }
                break;
            case 0x0311: takeRational(*value, mn0311); break;
            case 0x0312: takeRational(*value, mn0312); break;
            case 0x0313: takeRational(*value, mn0313); break;
            case 0x0322: takeRational(*value, mn0322); break;
            case 0x0323: takeRational(*value, mn0323); break;
            case 0x0324: takeRational(*value, mn0324); break;
            default: break;
        }
    }
    return 0;
}
