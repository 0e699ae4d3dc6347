// Reading the directories of an existing DNG into the tag model, and the
// decoders of their value bytes. Every byte is read through the bounds-checked
// reader: a directory or value that does not lie inside the file is never
// read, and such a directory is reported as damaged.
#include <algorithm>

#include "dng/DNGlib.h"

namespace {

constexpr uint64_t kEntrySize = 12;

// The number of values to decode: count, or fewer when the bytes hold fewer.
uint32_t decodableCount(const io::ByteReader& bytes, uint32_t count, uint32_t elementSize) {
    return static_cast<uint32_t>(std::min<uint64_t>(count, bytes.size() / elementSize));
}

}  // namespace

std::optional<uint32_t> DNGlib::GetIFDs(const io::ByteReader& file, uint32_t offset, TagMap* dir) {
    const auto entryCount = file.u16(offset);
    if (!entryCount) return std::nullopt;
    uint64_t pos = uint64_t(offset) + 2;
    // The values of a true directory do not overlap, so together they fit in
    // the file. Entries that all point at the same large block would make
    // reading cost memory and time without bound: such a directory is damaged.
    uint64_t valueBytes = 0;
    for (uint16_t i = 0; i < *entryCount; ++i, pos += kEntrySize) {
        if (!file.has(pos, kEntrySize)) return std::nullopt;
        const uint16_t tag = *file.u16(pos);
        const uint16_t type = *file.u16(pos + 2);
        const uint32_t count = *file.u32(pos + 4);
        const uint32_t size = tifftype::elementSize(type);
        // A type without element size has no knowable length: the entry
        // cannot be carried over faithfully.
        if (size == 0) return std::nullopt;
        const uint64_t length = uint64_t(count) * size;
        valueBytes += length;
        if (valueBytes > file.size()) return std::nullopt;
        // A value of 4 bytes or less stands in the value field itself,
        // otherwise the field holds its offset from the start of the file.
        const uint64_t valuePos = length <= 4 ? pos + 8 : *file.u32(pos + 8);
        const auto value = file.bytes(valuePos, length);
        if (!value) return std::nullopt;
        AddIFDTag(dir, tag, value->data(), type, static_cast<uint32_t>(length));
    }
    // pos stays below 2^32: it is the end of entries that lie inside a file
    // whose offsets are 32-bit.
    return static_cast<uint32_t>(pos);
}

std::vector<uint16_t> DNGlib::ParseShort(const io::ByteReader& bytes, uint32_t count) {
    std::vector<uint16_t> values(decodableCount(bytes, count, 2));
    for (size_t i = 0; i < values.size(); ++i) values[i] = *bytes.u16(2 * i);
    return values;
}

std::vector<uint32_t> DNGlib::ParseLong(const io::ByteReader& bytes, uint32_t count) {
    std::vector<uint32_t> values(decodableCount(bytes, count, 4));
    for (size_t i = 0; i < values.size(); ++i) values[i] = *bytes.u32(4 * i);
    return values;
}

std::vector<int32_t> DNGlib::ParseSLong(const io::ByteReader& bytes, uint32_t count) {
    std::vector<int32_t> values(decodableCount(bytes, count, 4));
    for (size_t i = 0; i < values.size(); ++i) values[i] = *bytes.s32(4 * i);
    return values;
}

std::vector<std::pair<int32_t, int32_t>> DNGlib::ParseSRational(const io::ByteReader& bytes, uint32_t count) {
    std::vector<std::pair<int32_t, int32_t>> values(decodableCount(bytes, count, 8));
    for (size_t i = 0; i < values.size(); ++i) values[i] = {*bytes.s32(8 * i), *bytes.s32(8 * i + 4)};
    return values;
}

std::vector<uint16_t> DNGlib::ParseShort(const std::vector<uint8_t>& bytes, uint32_t count) {
    return ParseShort(io::ByteReader(bytes), count);
}

std::vector<uint32_t> DNGlib::ParseLong(const std::vector<uint8_t>& bytes, uint32_t count) {
    return ParseLong(io::ByteReader(bytes), count);
}

std::vector<int32_t> DNGlib::ParseSLong(const std::vector<uint8_t>& bytes, uint32_t count) {
    return ParseSLong(io::ByteReader(bytes), count);
}

std::vector<std::pair<int32_t, int32_t>> DNGlib::ParseSRational(const std::vector<uint8_t>& bytes,
                                                               uint32_t count) {
    return ParseSRational(io::ByteReader(bytes), count);
}
