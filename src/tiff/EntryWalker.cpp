/*
 * Turns 12 directory bytes into a RawEntry, then uses its type and count to locate and cut out the
 * value bytes.
 */
#include "tiff/EntryWalker.h"

namespace tiff {

std::optional<RawEntry> readEntry(const io::ByteReader& bytes, uint64_t position) {
    if (!bytes.has(position, kEntryBytes)) return std::nullopt;
    RawEntry entry;
    entry.tag = *bytes.u16(position);
    entry.type = *bytes.u16(position + 2);
    entry.count = *bytes.u32(position + 4);
    entry.valueField = *bytes.u32(position + 8);
    entry.position = position;
    return entry;
}

// Two Shorts take 4 bytes and stay inline; three take 6 and are found through base.
uint64_t valuePosition(const RawEntry& entry, uint64_t base) {
    return entry.valueLength() <= kInlineBytes ? entry.position + 8 : base + entry.valueField;
}

std::optional<io::ByteReader> entryValue(const io::ByteReader& bytes, const RawEntry& entry, uint64_t base) {
    // An unknown type has length 0 and would otherwise pass as an inline value.
    if (fieldSize(entry.type) == 0) return std::nullopt;
    return bytes.sub(valuePosition(entry, base), entry.valueLength());
}

}  // namespace tiff
