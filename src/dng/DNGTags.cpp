// The tag model: directory entries holding their values as the exact
// little-endian bytes of the file.
#include "dng/DNGlib.h"
#include "dng/LittleEndian.h"

#include <utility>

namespace {

// Stores an entry, replacing any entry of the same number as a whole.
int storeEntry(DNGlib::TagMap* dir, uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data,
               uint32_t byteLength) {
    DNGlib::IFDTag entry;
    entry.tag = tag;
    entry.data = std::move(data);
    entry.offset = 0;
    entry.type = type;
    entry.count = count;
    entry.byteLength = byteLength;
    (*dir)[tag] = std::move(entry);
    return 0;
}

// An entry made from typed values: its length is exactly its bytes.
int storeTyped(DNGlib::TagMap* dir, uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data) {
    const auto length = static_cast<uint32_t>(data.size());
    return storeEntry(dir, tag, type, count, std::move(data), length);
}

template <typename Numerator, typename Denominator>
std::vector<uint8_t> rationalBytes(const Numerator* numerators, const Denominator* denominators, uint32_t count) {
    std::vector<uint8_t> data;
    data.reserve(size_t(count) * 8);
    for (uint32_t i = 0; i < count; ++i) {
        le::put32(data, static_cast<uint32_t>(numerators[i]));
        le::put32(data, static_cast<uint32_t>(denominators[i]));
    }
    return data;
}

}  // namespace

DNGlib::DNGlib(ReadInputData* input, lensdb* lenses, sensdb* sensors)
    : inputData(input), lensDb(lenses), sensDb(sensors) {}

DNGlib::DNGlib(lensdb* lenses, sensdb* sensors) : lensDb(lenses), sensDb(sensors) {}

DNGlib::~DNGlib() = default;

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, uint32_t value) { return AddIFDTag(dir, tag, &value, 1); }

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, uint32_t numerator, uint32_t denominator) {
    return AddIFDTag(dir, tag, &numerator, &denominator, 1);
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, uint16_t value) { return AddIFDTag(dir, tag, &value, 1); }

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, int32_t numerator, int32_t denominator) {
    return AddIFDTag(dir, tag, &numerator, &denominator, 1);
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, std::string text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // A text that already ends in NUL keeps it as its terminator.
    if (data.empty() || data.back() != 0) data.push_back(0);
    const auto count = static_cast<uint32_t>(data.size());
    // An out-of-line text always takes an even number of bytes; the extra
    // byte is written as zero and is not part of the value.
    const uint32_t byteLength = (count > 4 && count % 2 == 1) ? count + 1 : count;
    return storeEntry(dir, tag, tifftype::Ascii, count, std::move(data), byteLength);
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, const uint8_t* values, uint32_t count) {
    return storeTyped(dir, tag, tifftype::Byte, count, std::vector<uint8_t>(values, values + count));
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, const uint16_t* values, uint32_t count) {
    std::vector<uint8_t> data;
    data.reserve(size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i) le::put16(data, values[i]);
    return storeTyped(dir, tag, tifftype::Short, count, std::move(data));
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, const uint32_t* values, uint32_t count) {
    std::vector<uint8_t> data;
    data.reserve(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) le::put32(data, values[i]);
    return storeTyped(dir, tag, tifftype::Long, count, std::move(data));
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, const uint32_t* numerators, const uint32_t* denominators,
                      uint32_t count) {
    return storeTyped(dir, tag, tifftype::Rational, count, rationalBytes(numerators, denominators, count));
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, const int32_t* numerators, const int32_t* denominators,
                      uint32_t count) {
    return storeTyped(dir, tag, tifftype::SRational, count, rationalBytes(numerators, denominators, count));
}

int DNGlib::AddIFDTag(TagMap* dir, uint16_t tag, const uint8_t* bytes, uint16_t type, uint32_t length) {
    const uint32_t size = tifftype::elementSize(type);
    if (size == 0) return 0;  // unknown type: not stored (see the declaration)
    std::vector<uint8_t> data;
    if (length > 0 && bytes != nullptr) data.assign(bytes, bytes + length);
    // The length stays as given, odd or not: the layout pads out-of-line values.
    const auto byteLength = static_cast<uint32_t>(data.size());
    return storeEntry(dir, tag, type, byteLength / size, std::move(data), byteLength);
}
