// The directory model: typed setters encode little-endian, raw bytes keep
// their type, typed getters decode, and a tag number holds one entry.
#include "tiff/TiffDirectory.h"

#include <gtest/gtest.h>

#include "io/ByteReader.h"
#include "tiff/EntryWalker.h"

namespace {

using tiff::TiffDirectory;
using Bytes = std::vector<uint8_t>;

// What one entry should hold; what names the case in a failure message.
struct Expect {
    const char* what;
    uint16_t type;
    uint32_t count;
    Bytes bytes;
};

void check(const TiffDirectory& dir, uint16_t tag, const Expect& e) {
    const tiff::TiffEntry* t = dir.find(tag);
    // The assertion leaves only check when the entry is missing. That protects the dereferences
    // below, while the calling test goes on with its other tags.
    ASSERT_NE(t, nullptr) << e.what;
    EXPECT_EQ(t->tag, tag) << e.what;
    EXPECT_EQ(t->type, e.type) << e.what;
    EXPECT_EQ(t->count, e.count) << e.what;
    EXPECT_EQ(t->bytes, e.bytes) << e.what;
}

}  // namespace

// Stores one entry through each typed setter and compares type, count and exact bytes. The values
// are picked so that byte order shows: 300 is 0x012C and must be stored as 2C 01 00 00.
TEST(TiffDirectory, EveryFormEncodesLittleEndian) {
    TiffDirectory dir;
    dir.setLong(1, 300);
    dir.setRational(2, {300, 1});
    dir.setShort(3, 1);
    // As a 32-bit two's complement number -110 is 0xFFFFFF92, stored as 92 FF FF FF; 207 is CF 00
    // 00 00.
    dir.setSRational(4, {-110, 207});
    dir.setBytes(5, {7, 8, 9});
    dir.setShorts(6, {258, 0xFFFF});
    dir.setLongs(7, {300, 0x01020304});
    // The count is in pairs, not in numbers: two rationals are four 32-bit numbers, 16 bytes, with
    // each numerator directly before its denominator.
    dir.setRationals(8, {{300, 1}, {7, 9}});
    dir.setSRationals(9, {{-110, 207}, {5, -1}});
    dir.setBytes(10, {0xAB});

    check(dir, 1, {"LONG", 4, 1, {0x2C, 0x01, 0, 0}});
    check(dir, 2, {"RATIONAL", 5, 1, {0x2C, 0x01, 0, 0, 1, 0, 0, 0}});
    check(dir, 3, {"SHORT", 3, 1, {1, 0}});
    check(dir, 4, {"SRATIONAL", 10, 1, {0x92, 0xFF, 0xFF, 0xFF, 0xCF, 0, 0, 0}});
    check(dir, 5, {"BYTE array", 1, 3, {7, 8, 9}});
    check(dir, 6, {"SHORT array", 3, 2, {0x02, 0x01, 0xFF, 0xFF}});
    check(dir, 7, {"LONG array", 4, 2, {0x2C, 0x01, 0, 0, 0x04, 0x03, 0x02, 0x01}});
    check(dir, 8, {"RATIONAL array interleaved", 5, 2, {0x2C, 0x01, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}});
    check(dir, 9, {"SRATIONAL array interleaved", 10, 2,
                   {0x92, 0xFF, 0xFF, 0xFF, 0xCF, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
    check(dir, 10, {"BYTE", 1, 1, {0xAB}});

    // The getters give the values back.
    EXPECT_EQ(dir.longs(7), (std::vector<uint32_t>{300, 0x01020304}));
    EXPECT_EQ(dir.shorts(6), (std::vector<uint16_t>{258, 0xFFFF}));
    // Read as plain LONGs, the two rationals come out as four numbers, which shows the
    // interleaving again.
    EXPECT_EQ(tiff::decodeLongs(dir.find(8)->bytes, 4), (std::vector<uint32_t>{300, 1, 7, 9}));
    EXPECT_EQ(tiff::decodeSRationals(dir.find(9)->bytes, 2).at(1), (SRational{5, -1}));
    // unsignedValues widens SHORTs to 32 bits, whereas shorts and longs accept only their own
    // type.
    EXPECT_EQ(dir.unsignedValues(6), (std::vector<uint32_t>{258, 0xFFFF}));
    EXPECT_EQ(dir.firstUnsigned(1), 300u);
    // A getter of another type finds nothing.
    EXPECT_TRUE(dir.shorts(1).empty());
    EXPECT_TRUE(dir.unsignedValues(2).empty());
    EXPECT_FALSE(dir.firstUnsigned(99).has_value());
}

// The count includes the closing NUL, which is added only when the text does not already end in
// one: "abc" gives 4, an empty text 1, and "ab" with its own NUL stays at 3.
TEST(TiffDirectory, AsciiRule) {
    struct Case {
        std::string text;
        uint32_t count;
    } cases[] = {
        {"", 1},
        {"abc", 4},
        {"abcd", 5},
        {"M8 Digital Camera", 18},
        {"M8RAW Digital Camera", 21},
        {std::string("ab\0", 3), 3},  // already ends in NUL: no second one
        {std::string("abcdef\0", 7), 7},
    };
    for (const auto& c : cases) {
        TiffDirectory dir;
        dir.setAscii(271, c.text);
        const tiff::TiffEntry& t = *dir.find(271);
        Bytes want(c.text.begin(), c.text.end());
        // Builds the expected bytes by the same rule, separately from the setter.
        if (want.empty() || want.back() != 0) want.push_back(0);
        EXPECT_EQ(t.type, 2) << c.text;
        EXPECT_EQ(t.count, c.count) << c.text;
        EXPECT_EQ(t.bytes, want) << "the layout's even pad byte is not part of the value: " << c.text;
        // Reading back stops at the first NUL; when there is none, find gives npos and substr
        // takes the whole text.
        EXPECT_EQ(dir.text(271), c.text.substr(0, c.text.find('\0')));
    }
}

// Raw values keep their bytes unchanged, and the count is the length divided by the size of the
// type, rounded down. Five bytes of SHORT count as 2, yet all five are kept.
TEST(TiffDirectory, RawBytesForm) {
    TiffDirectory dir;
    const Bytes sixteen{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(dir.setRaw(1, 5, sixteen));                             // RATIONAL: two values
    EXPECT_TRUE(dir.setRaw(2, 3, Bytes(sixteen.begin(), sixteen.begin() + 5)));  // SHORT, odd length
    EXPECT_TRUE(dir.setRaw(3, 7, Bytes(sixteen.begin(), sixteen.begin() + 7)));  // UNDEFINED
    EXPECT_TRUE(dir.setRaw(4, 7, {}));                                 // empty UNDEFINED value
    check(dir, 1, {"RATIONAL bytes", 5, 2, sixteen});
    check(dir, 2, {"SHORT odd: count rounds down", 3, 2, Bytes(sixteen.begin(), sixteen.begin() + 5)});
    check(dir, 3, {"UNDEFINED", 7, 7, Bytes(sixteen.begin(), sixteen.begin() + 7)});
    check(dir, 4, {"empty", 7, 0, {}});
    // Sixteen bytes divide evenly by every field size here, so the count runs from 16 for one-byte
    // types down to 2 for the rationals.
    for (uint16_t type = 1; type <= 10; ++type) {
        TiffDirectory d;
        EXPECT_TRUE(d.setRaw(9, type, sixteen));
        EXPECT_EQ(d.find(9)->count, 16u / tiff::fieldSize(type)) << type;
    }
}

// Types 0 and 11 upwards are refused, both for a tag that exists and for a new one.
TEST(TiffDirectory, UnknownTypeIsNotStored) {
    TiffDirectory dir;
    const Bytes eight(8, 0);
    dir.setShort(300, 5);
    for (uint16_t type : {uint16_t{0}, uint16_t{11}, uint16_t{12}, uint16_t{13}, uint16_t{0xFFFF}}) {
        EXPECT_FALSE(dir.setRaw(300, type, eight));
        EXPECT_FALSE(dir.setRaw(301, type, eight));
    }
    // Only tag 300 is there, so no refused call left an entry for 301.
    ASSERT_EQ(dir.size(), 1u);
    EXPECT_EQ(dir.find(300)->type, 3) << "an existing entry stays as it was";
}

TEST(TiffDirectory, SameNumberReplacesTheWholeEntry) {
    TiffDirectory dir;
    dir.setLong(273, 1);
    dir.setShort(274, 1);
    dir.setAscii(273, "long enough");
    ASSERT_EQ(dir.size(), 2u);
    // The text has 11 characters and a NUL, so 12. Type, count and bytes all change, with nothing
    // left of the earlier LONG.
    check(dir, 273, {"replaced", 2, 12, Bytes({'l', 'o', 'n', 'g', ' ', 'e', 'n', 'o', 'u', 'g', 'h', 0})});
    check(dir, 274, {"untouched", 3, 1, {1, 0}});
    // Ascending tag order whatever the order of insertion.
    dir.setShort(100, 1);
    // 100 was put in last but comes first.
    EXPECT_EQ(dir.begin()->first, 100);
    dir.erase(100);
    EXPECT_FALSE(dir.has(100));
}

// The decoders take what the bytes hold, whatever the entry's type.
TEST(TiffDirectory, DecodersStopWhereTheBytesEnd) {
    // Decoders return the count asked for or the whole values present, whichever is less. Seven
    // bytes hold three SHORTs and a stray byte, one LONG, and no rational, which needs eight.
    const Bytes seven{1, 0, 2, 0, 3, 0, 4};
    EXPECT_EQ(tiff::decodeShorts(seven, 10), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(tiff::decodeShorts(seven, 2), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(tiff::decodeLongs(seven, 2), (std::vector<uint32_t>{0x00020001}));
    EXPECT_TRUE(tiff::decodeSRationals(seven, 1).empty());
    const Bytes minusOneThird{0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0};
    EXPECT_EQ(tiff::decodeSRationals(minusOneThird, 1).at(0), (SRational{-1, 3}));
}

// The one walker: entries in file order, values inline or at base + field.
TEST(EntryWalker, ReadsEntriesAndPlacesTheirValues) {
    // Each entry takes 12 bytes: tag, type, count and a four-byte field with the value or its
    // offset. Three entries stand at 0, 12 and 24, and the rational's value at 40, which is base
    // 10 plus its field of 30.
    Bytes file(64, 0);
    auto put = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) file[at++] = b;
    };
    put(0, {0x10, 0x01, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0});     // SHORT 7, inline
    put(12, {0x11, 0x01, 5, 0, 1, 0, 0, 0, 30, 0, 0, 0});   // RATIONAL at base + 30
    put(24, {0x12, 0x01, 99, 0, 1, 0, 0, 0, 0, 0, 0, 0});   // a type of unknown size
    put(40, {4, 0, 0, 0, 5, 0, 0, 0});
    const io::ByteReader reader(file);
    std::vector<uint16_t> tags;
    // Returning true asks for the next entry. The one of unknown type is visited as well; only
    // taking its value fails.
    EXPECT_TRUE(tiff::forEachEntry(reader, 0, 3, [&](const tiff::RawEntry& e) {
        tags.push_back(e.tag);
        return true;
    }));
    EXPECT_EQ(tags, (std::vector<uint16_t>{0x110, 0x111, 0x112}));

    // The base of 10 plays no part here, since a SHORT fits in the field itself.
    const auto inlineValue = tiff::entryValue(reader, *tiff::readEntry(reader, 0), 10);
    ASSERT_TRUE(inlineValue);
    EXPECT_EQ(inlineValue->u16(0), uint16_t(7));
    // 10 + 30 leads to 40, where the numerator 4 stands.
    const auto placed = tiff::entryValue(reader, *tiff::readEntry(reader, 12), 10);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->u32(0), 4u);
    EXPECT_FALSE(tiff::entryValue(reader, *tiff::readEntry(reader, 24), 0)) << "unknown size";
    // The same entry with base 60 points to 90, past the 64 bytes.
    EXPECT_FALSE(tiff::entryValue(reader, *tiff::readEntry(reader, 12), 60)) << "outside the bytes";

    // An entry that does not lie wholly in the bytes ends the walk.
    EXPECT_FALSE(tiff::forEachEntry(reader, 40, 3, [](const tiff::RawEntry&) { return true; }));
    // The last place where an entry fits is 52. The walk from 40 therefore fails at its third
    // entry, at 64, and one at 53 lacks a single byte.
    EXPECT_FALSE(tiff::readEntry(reader, 53).has_value());
}
