#pragma once
// The one walker over 12-byte directory entries, shared by the EXIF reader,
// the MakerNote reader and the camera-DNG reader. Every byte is read through
// the bounds-checked reader; an entry or value outside it is never read.
#include <cstdint>
#include <optional>

#include "io/ByteReader.h"
#include "tiff/FieldType.h"

namespace tiff {

constexpr uint64_t kEntryBytes = 12;
constexpr uint64_t kInlineBytes = 4;

// One entry as it stands: tag, type code, count and the 4-byte value field.
struct RawEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t valueField = 0;
    uint64_t position = 0;  // of the entry's first byte

    // count values of the type's size; 0 for a type of unknown size.
    [[nodiscard]] uint64_t valueLength() const { return uint64_t(fieldSize(type)) * count; }
};

// The entry at position, or nothing when its 12 bytes do not lie in bytes.
[[nodiscard]] std::optional<RawEntry> readEntry(const io::ByteReader& bytes, uint64_t position);

// Where the value stands: in the value field itself when it takes at most
// 4 bytes, else at base + the value field (base is where the offsets count from).
[[nodiscard]] uint64_t valuePosition(const RawEntry& entry, uint64_t base);

// The value bytes, or nothing for a type of unknown size or a value that
// does not lie wholly in bytes.
[[nodiscard]] std::optional<io::ByteReader> entryValue(const io::ByteReader& bytes, const RawEntry& entry,
                                                       uint64_t base);

// Visits the count entries that follow one another from first on, in file
// order, while visit returns true. Returns false when an entry to visit does
// not lie in bytes (the walk stops there).
template <class Visit>
bool forEachEntry(const io::ByteReader& bytes, uint64_t first, uint32_t count, Visit visit) {
    for (uint32_t i = 0; i < count; ++i) {
        const auto entry = readEntry(bytes, first + kEntryBytes * i);
        if (!entry) return false;
        if (!visit(*entry)) return true;
    }
    return true;
}

}  // namespace tiff
