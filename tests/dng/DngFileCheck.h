#pragma once
// Reads a written DNG file back, independently of the writer: the header,
// each directory and where its values stand, so that tests can compare the
// bytes on disk with the directories in memory.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/Md5.h"
#include "tiff/TiffDirectory.h"
#include "io/ByteReader.h"
#include "io/FileIO.h"

namespace dngcheck {

struct FileEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t field = 0;  // the 4-byte value field as a number
    std::vector<uint8_t> fieldBytes;
    // The value bytes, inline or out of line; empty for a type of unknown
    // size or a value outside the file.
    std::vector<uint8_t> data;
};

// Bytes per value of TIFF types 1 to 12, as TIFF 6.0 lists them.
inline uint64_t typeSize(uint16_t type) {
    static const uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

struct FileDirectory {
    uint32_t at = 0;
    uint32_t next = 0xFFFFFFFF;
    std::map<uint16_t, FileEntry> entries;
    std::vector<uint16_t> order;  // tags in the order they stand
};

inline FileDirectory readDirectory(const io::ByteReader& f, uint32_t at) {
    FileDirectory d;
    d.at = at;
    const uint16_t n = f.u16(at).value_or(0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t e = at + 2 + 12ull * i;
        FileEntry fe;
        const uint16_t tag = f.u16(e).value_or(0);
        fe.type = f.u16(e + 2).value_or(0);
        fe.count = f.u32(e + 4).value_or(0);
        fe.field = f.u32(e + 8).value_or(0);
        fe.fieldBytes = f.bytes(e + 8, 4).value_or(std::vector<uint8_t>{});
        const uint64_t length = typeSize(fe.type) * fe.count;
        fe.data = f.bytes(length <= 4 ? e + 8 : fe.field, length).value_or(std::vector<uint8_t>{});
        d.entries[tag] = fe;
        d.order.push_back(tag);
    }
    d.next = f.u32(at + 2 + 12ull * n).value_or(0xFFFFFFFF);
    return d;
}

// Every entry of the directory in memory stands in the file as it should:
// same tag order, type, count, inline value (zero-filled) or value bytes at
// an even offset followed by zero fill and pad bytes.
inline void expectSameDirectory(const io::ByteReader& f, const FileDirectory& d, const tiff::TiffDirectory& mem,
                                const char* name) {
    ASSERT_EQ(d.entries.size(), mem.size()) << name;
    EXPECT_EQ(d.next, 0u) << name << ": next-directory offset";
    EXPECT_EQ(d.at % 2, 0u) << name;
    size_t i = 0;
    for (const auto& [tag, t] : mem) {
        ASSERT_LT(i, d.order.size());
        EXPECT_EQ(d.order[i++], tag) << name;
        const FileEntry& fe = d.entries.at(tag);
        EXPECT_EQ(fe.type, t.type) << name << " " << tag;
        EXPECT_EQ(fe.count, t.count) << name << " " << tag;
        const auto length = static_cast<uint32_t>(t.bytes.size());
        // The raw image's digests are worked out as the file is written: the
        // directory in memory holds only their room (rawImageDigestOf checks
        // the value).
        if (tag == 51111 || tag == 50781) continue;
        if (length <= 4) {
            std::vector<uint8_t> want = t.bytes;
            want.resize(4, 0);
            EXPECT_EQ(fe.fieldBytes, want) << name << " inline " << tag;
        } else {
            EXPECT_EQ(fe.field % 2, 0u) << name << " odd offset " << tag;
            const uint32_t padded = length + length % 2;
            std::vector<uint8_t> want = t.bytes;
            want.resize(padded, 0);
            EXPECT_EQ(f.bytes(fe.field, padded).value_or(std::vector<uint8_t>{}), want) << name << " value " << tag;
        }
    }
}

// The raw image digest of an image of width x height samples stored as
// bytes (sampleBytes each), tile by tile as the DNG format defines it: each
// 256 x 256 tile gathered whole and digested, then the tiles' digests.
inline std::vector<uint8_t> rawImageDigestOf(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height,
                                             unsigned sampleBytes) {
    std::vector<uint8_t> tileDigests;
    for (uint32_t top = 0; top < height; top += 256)
        for (uint32_t left = 0; left < width; left += 256) {
            std::vector<uint8_t> tile;
            for (uint32_t y = top; y < std::min(height, top + 256); ++y)
                for (uint32_t x = left; x < std::min(width, left + 256); ++x)
                    for (unsigned b = 0; b < sampleBytes; ++b)
                        tile.push_back(bytes[(size_t(y) * width + x) * sampleBytes + b]);
            const codec::Md5Digest d = codec::md5Of(tile.data(), tile.size());
            tileDigests.insert(tileDigests.end(), d.begin(), d.end());
        }
    const codec::Md5Digest whole = codec::md5Of(tileDigests.data(), tileDigests.size());
    return std::vector<uint8_t>(whole.begin(), whole.end());
}

// Little-endian 32-bit values of bytes (as many as they hold).
inline std::vector<uint32_t> longs(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> values;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        values.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                         uint32_t(bytes[i + 3]) << 24);
    return values;
}

// The first value of a SHORT or LONG entry, or nothing.
inline std::optional<uint32_t> firstUnsigned(const FileDirectory& d, uint16_t tag) {
    const auto it = d.entries.find(tag);
    if (it == d.entries.end() || it->second.count == 0) return std::nullopt;
    const auto& data = it->second.data;
    if (it->second.type == 3 && data.size() >= 2) return uint32_t(data[0] | data[1] << 8);
    if (it->second.type == 4 && data.size() >= 4) return longs(data).front();
    return std::nullopt;
}

inline uint32_t value(const FileDirectory& d, uint16_t tag) {
    auto it = d.entries.find(tag);
    return it == d.entries.end() ? 0 : it->second.field;
}

}  // namespace dngcheck
