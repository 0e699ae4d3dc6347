/*
 * Converts between typed values and the little-endian bytes held in the entry map. The typed
 * setters encode their values and end in store, while setRaw checks the type and writes the map
 * itself. The getters look an entry up with find, check its type where the result depends on it,
 * and decode no further than both the count and the bytes reach. A missing or unsuitable entry
 * gives an empty result, not an error.
 */
#include "tiff/TiffDirectory.h"

#include <utility>

#include "io/ByteReader.h"
#include "tiff/LittleEndian.h"

namespace tiff {

namespace {

// Serves both fraction types, 8 bytes per value with the numerator first. The cast to unsigned
// keeps the two's complement bits, so -1/3 becomes FF FF FF FF 03 00 00 00.
template <class Fraction>
std::vector<uint8_t> fractionBytes(const std::vector<Fraction>& values) {
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 8);
    for (const Fraction& f : values) {
        put32(bytes, static_cast<uint32_t>(f.numerator));
        put32(bytes, static_cast<uint32_t>(f.denominator));
    }
    return bytes;
}

// The entry when it has the type, else none.
const TiffEntry* entryOfType(const TiffDirectory& dir, uint16_t tag, FieldType type) {
    const TiffEntry* entry = dir.find(tag);
    return entry != nullptr && entry->type == typeCode(type) ? entry : nullptr;
}

}  // namespace

// Count is taken on trust from the caller and means values, not bytes: two Longs have count 2 and
// 8 bytes.
void TiffDirectory::store(uint16_t tag, FieldType type, uint32_t count, std::vector<uint8_t> bytes) {
    entries_[tag] = TiffEntry{tag, typeCode(type), count, std::move(bytes)};
}


void TiffDirectory::setBytes(uint16_t tag, const std::vector<uint8_t>& values) {
    store(tag, FieldType::Byte, static_cast<uint32_t>(values.size()), values);
}

void TiffDirectory::setShort(uint16_t tag, uint16_t value) { setShorts(tag, {value}); }

void TiffDirectory::setShorts(uint16_t tag, const std::vector<uint16_t>& values) {
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 2);
    for (uint16_t v : values) put16(bytes, v);
    store(tag, FieldType::Short, static_cast<uint32_t>(values.size()), std::move(bytes));
}

void TiffDirectory::setLong(uint16_t tag, uint32_t value) { setLongs(tag, {value}); }

void TiffDirectory::setLongs(uint16_t tag, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes;
    bytes.reserve(values.size() * 4);
    for (uint32_t v : values) put32(bytes, v);
    store(tag, FieldType::Long, static_cast<uint32_t>(values.size()), std::move(bytes));
}

void TiffDirectory::setRational(uint16_t tag, Rational value) { setRationals(tag, {value}); }

void TiffDirectory::setRationals(uint16_t tag, const std::vector<Rational>& values) {
    store(tag, FieldType::Rational, static_cast<uint32_t>(values.size()), fractionBytes(values));
}

void TiffDirectory::setSRational(uint16_t tag, SRational value) { setSRationals(tag, {value}); }

void TiffDirectory::setSRationals(uint16_t tag, const std::vector<SRational>& values) {
    store(tag, FieldType::SRational, static_cast<uint32_t>(values.size()), fractionBytes(values));
}

void TiffDirectory::setAscii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // An empty text still becomes one NUL with count 1, and "M8" becomes 3 bytes with count 3. The
    // check of empty must come first, since back() needs at least one byte.
    if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
    const auto count = static_cast<uint32_t>(bytes.size());
    store(tag, FieldType::Ascii, count, std::move(bytes));
}

bool TiffDirectory::setRaw(uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes) {
    // This also keeps the division below from dividing by zero, as fieldSize is 0 for unknown
    // codes.
    if (!isModelledType(type)) return false;
    // The length stays as given, whole values or not: the layout pads
    // out-of-line values to an even length.
    const auto count = static_cast<uint32_t>(bytes.size() / fieldSize(type));
    // Seven bytes of type Short give count 3, yet all seven are kept.
    entries_[tag] = TiffEntry{tag, type, count, bytes};
    return true;
}

// The pointer goes into the map: it stays valid while other tags are added, a setter for the same
// tag changes what it points to, and erasing the tag invalidates it.
const TiffEntry* TiffDirectory::find(uint16_t tag) const {
    const auto it = entries_.find(tag);
    return it == entries_.end() ? nullptr : &it->second;
}

// The 64-bit index keeps 2 * i from wrapping at a huge count. Nothing is reserved from count, so a
// false one costs no memory: count 1000 over 5 bytes yields two values.
std::vector<uint16_t> decodeShorts(const std::vector<uint8_t>& bytes, uint32_t count) {
    const io::ByteReader r(bytes);
    std::vector<uint16_t> values;
    for (uint64_t i = 0; i < count && r.has(2 * i, 2); ++i) values.push_back(*r.u16(2 * i));
    return values;
}

std::vector<uint32_t> decodeLongs(const std::vector<uint8_t>& bytes, uint32_t count) {
    const io::ByteReader r(bytes);
    std::vector<uint32_t> values;
    for (uint64_t i = 0; i < count && r.has(4 * i, 4); ++i) values.push_back(*r.u32(4 * i));
    return values;
}

std::vector<SRational> decodeSRationals(const std::vector<uint8_t>& bytes, uint32_t count) {
    const io::ByteReader r(bytes);
    std::vector<SRational> values;
    // The check for 8 bytes covers both halves, so a fraction cut off in the middle is dropped
    // whole.
    for (uint64_t i = 0; i < count && r.has(8 * i, 8); ++i) values.push_back({*r.s32(8 * i), *r.s32(8 * i + 4)});
    return values;
}

std::vector<uint16_t> TiffDirectory::shorts(uint16_t tag) const {
    const TiffEntry* entry = entryOfType(*this, tag, FieldType::Short);
    return entry ? decodeShorts(entry->bytes, entry->count) : std::vector<uint16_t>{};
}

std::vector<uint32_t> TiffDirectory::longs(uint16_t tag) const {
    const TiffEntry* entry = entryOfType(*this, tag, FieldType::Long);
    return entry ? decodeLongs(entry->bytes, entry->count) : std::vector<uint32_t>{};
}

// Shorts are widened to 32 bits, so callers need not know which of the two types the entry has.
std::vector<uint32_t> TiffDirectory::unsignedValues(uint16_t tag) const {
    const TiffEntry* entry = find(tag);
    if (entry == nullptr) return {};
    if (entry->type == typeCode(FieldType::Long)) return longs(tag);
    if (entry->type == typeCode(FieldType::Short)) {
        const auto values = shorts(tag);
        return std::vector<uint32_t>(values.begin(), values.end());
    }
    return {};
}

std::optional<uint32_t> TiffDirectory::firstUnsigned(uint16_t tag) const {
    // Only the first value is decoded: a pointer tag may carry many.
    const TiffEntry* entry = find(tag);
    // The decoders below are asked for one value whatever the entry's count, so a count of 0 has
    // to be caught here.
    if (entry == nullptr || entry->count == 0) return std::nullopt;
    if (entry->type == typeCode(FieldType::Long)) {
        const auto values = decodeLongs(entry->bytes, 1);
        // Bytes too short for one value decode to nothing and fall through to nullopt.
        if (!values.empty()) return values.front();
    } else if (entry->type == typeCode(FieldType::Short)) {
        const auto values = decodeShorts(entry->bytes, 1);
        if (!values.empty()) return values.front();
    }
    return std::nullopt;
}

// Does not look at the type, so an entry of Byte or Undefined is read as text too.
std::string TiffDirectory::text(uint16_t tag) const {
    const TiffEntry* entry = find(tag);
    if (entry == nullptr) return {};
    std::string text(entry->bytes.begin(), entry->bytes.end());
    // Without a NUL, find returns npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

}  // namespace tiff
