/*
 * Each test feeds AddIFDTag one of its argument forms and inspects the entry it leaves in a
 * TagMap: type code, element count, reserved length and little-endian bytes. The DNGlib objects
 * are built on null pointers, because encoding a tag needs no image record. No layout is run here,
 * so check can demand an offset of 0 for every entry it is given.
 */
#include "dng/DNGlib.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// count is in elements and byteLength in bytes. byteLength stands apart from data.size() because a
// text value may reserve one byte more than it stores.
struct Expect {
    const char* what;
    uint16_t type;
    uint32_t count;
    uint32_t byteLength;
    Bytes data;
};

void check(const DNGlib::TagMap& dir, uint16_t tag, const Expect& e) {
    auto it = dir.find(tag);
    // The iterator is dereferenced next, so a missing tag has to end check here. ASSERT leaves
    // only this function; the calling test goes on.
    ASSERT_NE(it, dir.end()) << e.what;
    const DNGlib::IFDTag& t = it->second;
    EXPECT_EQ(t.tag, tag) << e.what;
    EXPECT_EQ(t.type, e.type) << e.what;
    EXPECT_EQ(t.count, e.count) << e.what;
    EXPECT_EQ(t.byteLength, e.byteLength) << e.what;
    EXPECT_EQ(t.data, e.data) << e.what;
    EXPECT_EQ(t.offset, 0u) << e.what;
}

}  // namespace

// The C++ argument types alone pick the TIFF type, hence the explicit uint32_t{300} and
// uint16_t{1}: a plain literal would not name the wanted form. 300 is 0x012C and is stored as 2C
// 01 00 00.
TEST(TagModel, EveryFormEncodesLittleEndian) {
    DNGlib dng(nullptr, nullptr);
    DNGlib::TagMap dir;
    const uint8_t bytes[3] = {7, 8, 9};
    const uint16_t shorts[2] = {258, 0xFFFF};
    const uint32_t longs[2] = {300, 0x01020304};
    const uint32_t un[2] = {300, 7}, ud[2] = {1, 9};
    // Signed values are stored in two's complement: -110 is 0xFFFFFF92, giving 92 FF FF FF, and -1
    // gives four FF bytes.
    const int32_t sn[2] = {-110, 5}, sd[2] = {207, -1};

    dng.AddIFDTag(&dir, 1, uint32_t{300});
    dng.AddIFDTag(&dir, 2, uint32_t{300}, uint32_t{1});
    dng.AddIFDTag(&dir, 3, uint16_t{1});
    dng.AddIFDTag(&dir, 4, int32_t{-110}, int32_t{207});
    dng.AddIFDTag(&dir, 5, bytes, 3u);
    dng.AddIFDTag(&dir, 6, shorts, 2u);
    dng.AddIFDTag(&dir, 7, longs, 2u);
    // The count is in pairs, not in numbers. Two pairs make 16 bytes in the order numerator,
    // denominator, numerator, denominator: 300/1, then 7/9.
    dng.AddIFDTag(&dir, 8, un, ud, 2u);
    dng.AddIFDTag(&dir, 9, sn, sd, 2u);

    check(dir, 1, {"LONG", 4, 1, 4, {0x2C, 0x01, 0, 0}});
    check(dir, 2, {"RATIONAL", 5, 1, 8, {0x2C, 0x01, 0, 0, 1, 0, 0, 0}});
    check(dir, 3, {"SHORT", 3, 1, 2, {1, 0}});
    check(dir, 4, {"SRATIONAL", 10, 1, 8, {0x92, 0xFF, 0xFF, 0xFF, 0xCF, 0, 0, 0}});
    check(dir, 5, {"BYTE array", 1, 3, 3, {7, 8, 9}});
    check(dir, 6, {"SHORT array", 3, 2, 4, {0x02, 0x01, 0xFF, 0xFF}});
    check(dir, 7, {"LONG array", 4, 2, 8, {0x2C, 0x01, 0, 0, 0x04, 0x03, 0x02, 0x01}});
    check(dir, 8, {"RATIONAL array interleaved", 5, 2, 16,
                   {0x2C, 0x01, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}});
    check(dir, 9, {"SRATIONAL array interleaved", 10, 2, 16,
                   {0x92, 0xFF, 0xFF, 0xFF, 0xCF, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
}

TEST(TagModel, AsciiRule) {
    // count includes the closing NUL. byteLength equals count unless the value is both odd and
    // longer than the 4 bytes that fit in an entry: "abcd" has count 5 and reserves 6, while the
    // three bytes of "ab" plus NUL stay at 3.
    struct Case {
        std::string text;
        uint32_t count;
        uint32_t byteLength;
    } cases[] = {
        {"", 1, 1},
        {"abc", 4, 4},                     // inline, no rounding
        {"abcd", 5, 6},                    // odd and out of line: one extra byte
        {"M8 Digital Camera", 18, 18},
        {"M8RAW Digital Camera", 21, 22},
        {std::string("ab\0", 3), 3, 3},    // already ends in NUL: no second one
        {std::string("abcdef\0", 7), 7, 8},
    };
    DNGlib dng(nullptr, nullptr);
    for (const auto& c : cases) {
        DNGlib::TagMap dir;
        dng.AddIFDTag(&dir, 271, c.text);
        const auto& t = dir.at(271);
        Bytes want(c.text.begin(), c.text.end());
        // empty() has to be tested first, since back() on an empty vector is undefined. The empty
        // text therefore expects a single NUL.
        if (want.empty() || want.back() != 0) want.push_back(0);
        EXPECT_EQ(t.type, 2) << c.text;
        EXPECT_EQ(t.count, c.count) << c.text;
        EXPECT_EQ(t.byteLength, c.byteLength) << c.text;
        EXPECT_EQ(t.data, want) << "the extra even byte is not part of the data: " << c.text;
    }
}

TEST(TagModel, RawBytesForm) {
    DNGlib dng(nullptr, nullptr);
    DNGlib::TagMap dir;
    const uint8_t sixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    dng.AddIFDTag(&dir, 1, sixteen, uint16_t{5}, 16u);   // RATIONAL: two values
    // The count is the byte length divided by the element size, 5 / 2 = 2, yet all five bytes and
    // byteLength 5 are kept. Unlike text, this form adds no pad byte to byteLength.
    dng.AddIFDTag(&dir, 2, sixteen, uint16_t{3}, 5u);    // SHORT, odd length: count rounds down
    dng.AddIFDTag(&dir, 3, sixteen, uint16_t{7}, 7u);    // UNDEFINED
    dng.AddIFDTag(&dir, 4, sixteen, uint16_t{7}, 0u);    // empty UNDEFINED value
    check(dir, 1, {"RATIONAL bytes", 5, 2, 16, Bytes(sixteen, sixteen + 16)});
    check(dir, 2, {"SHORT odd", 3, 2, 5, Bytes(sixteen, sixteen + 5)});
    check(dir, 3, {"UNDEFINED", 7, 7, 7, Bytes(sixteen, sixteen + 7)});
    check(dir, 4, {"empty", 7, 0, 0, {}});
    // 16 is a multiple of each element size from 1 to 8, so no count is rounded here.
    for (uint16_t type = 1; type <= 10; ++type) {
        DNGlib::TagMap d;
        dng.AddIFDTag(&d, 9, sixteen, type, 16u);
        EXPECT_EQ(d.at(9).count, 16u / tifftype::elementSize(type)) << type;
    }
}

TEST(TagModel, UnknownTypeIsNotStored) {
    DNGlib dng(nullptr, nullptr);
    DNGlib::TagMap dir;
    const uint8_t eight[8] = {};
    dng.AddIFDTag(&dir, 300, uint16_t{5});
    // These codes lie just outside the accepted range 1 to 10, plus the largest 16-bit value. The
    // call returns 0 for them too, so only the map shows that the entry was dropped. Tag 300 tries
    // an existing entry, tag 301 a new one.
    for (uint16_t type : {uint16_t{0}, uint16_t{11}, uint16_t{12}, uint16_t{13}, uint16_t{0xFFFF}}) {
        EXPECT_EQ(dng.AddIFDTag(&dir, 300, eight, type, 8u), 0);
        EXPECT_EQ(dng.AddIFDTag(&dir, 301, eight, type, 8u), 0);
    }
    ASSERT_EQ(dir.size(), 1u);
    EXPECT_EQ(dir.at(300).type, 3) << "an existing entry stays as it was";
}

TEST(TagModel, SameNumberReplacesTheWholeEntry) {
    DNGlib dng(nullptr, nullptr);
    DNGlib::TagMap dir;
    dng.AddIFDTag(&dir, 273, uint32_t{1});
    dng.AddIFDTag(&dir, 274, uint16_t{1});
    // A nonzero offset marks the old entry. check expects 0 afterwards, so the second add must
    // replace the entry as a whole and not just its type and data.
    dir.at(273).offset = 1234;
    dng.AddIFDTag(&dir, 273, std::string("long enough"));
    ASSERT_EQ(dir.size(), 2u);
    check(dir, 273, {"replaced", 2, 12, 12, Bytes({'l', 'o', 'n', 'g', ' ', 'e', 'n', 'o', 'u', 'g', 'h', 0})});
    check(dir, 274, {"untouched", 3, 1, 2, {1, 0}});
    // Ascending tag order whatever the order of insertion.
    dng.AddIFDTag(&dir, 100, uint16_t{1});
    EXPECT_EQ(dir.begin()->first, 100);
}
