#pragma once
// One TIFF directory: its entries by tag number, in ascending order, with
// typed setters and getters. A setter replaces any entry of the same number
// as a whole. Values are stored as the file's little-endian bytes, so an
// entry read from a file is written back exactly as it was.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tiff/FieldType.h"
#include "tiff/Rational.h"
#include "tiff/TiffEntry.h"

namespace tiff {

// Decoders of little-endian value bytes, whatever type the entry has: the
// first count values, or as many as the bytes hold.
[[nodiscard]] std::vector<uint16_t> decodeShorts(const std::vector<uint8_t>& bytes, uint32_t count);
[[nodiscard]] std::vector<uint32_t> decodeLongs(const std::vector<uint8_t>& bytes, uint32_t count);
[[nodiscard]] std::vector<SRational> decodeSRationals(const std::vector<uint8_t>& bytes, uint32_t count);

class TiffDirectory {
public:
    using Entries = std::map<uint16_t, TiffEntry>;

    void setBytes(uint16_t tag, const std::vector<uint8_t>& values);
    void setShort(uint16_t tag, uint16_t value);
    void setShorts(uint16_t tag, const std::vector<uint16_t>& values);
    void setLong(uint16_t tag, uint32_t value);
    void setLongs(uint16_t tag, const std::vector<uint32_t>& values);
    void setRational(uint16_t tag, Rational value);
    void setRationals(uint16_t tag, const std::vector<Rational>& values);
    void setSRational(uint16_t tag, SRational value);
    void setSRationals(uint16_t tag, const std::vector<SRational>& values);
    // ASCII: the text and one terminating NUL (a text that already ends in
    // NUL keeps it as its terminator).
    void setAscii(uint16_t tag, const std::string& text);
    // Raw value bytes of the given type, copied unchanged; the count is the
    // number of whole values they hold. An entry of a type outside 1 to 10
    // has no true count: it is not stored and false is returned.
    bool setRaw(uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes);

    void erase(uint16_t tag) { entries_.erase(tag); }

    [[nodiscard]] const TiffEntry* find(uint16_t tag) const;
    [[nodiscard]] bool has(uint16_t tag) const { return entries_.count(tag) != 0; }
    [[nodiscard]] size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] const Entries& entries() const { return entries_; }
    [[nodiscard]] Entries::const_iterator begin() const { return entries_.begin(); }
    [[nodiscard]] Entries::const_iterator end() const { return entries_.end(); }

    // Decoded values of an entry of that type; as many as its bytes hold,
    // empty when the entry is missing or of another type.
    [[nodiscard]] std::vector<uint16_t> shorts(uint16_t tag) const;
    [[nodiscard]] std::vector<uint32_t> longs(uint16_t tag) const;
    // The values of an entry that TIFF allows as SHORT or LONG (sizes,
    // strip tables, directory pointers); empty for any other type.
    [[nodiscard]] std::vector<uint32_t> unsignedValues(uint16_t tag) const;
    [[nodiscard]] std::optional<uint32_t> firstUnsigned(uint16_t tag) const;
    // The entry's bytes as text, up to the first NUL; empty when missing.
    [[nodiscard]] std::string text(uint16_t tag) const;

private:
    void store(uint16_t tag, FieldType type, uint32_t count, std::vector<uint8_t> bytes);

    Entries entries_;
};

}  // namespace tiff
