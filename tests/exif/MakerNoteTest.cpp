// The Leica MakerNote reader on camera-like and hand-damaged MakerNotes.
#include <gtest/gtest.h>

#include "exif/ExifReader.h"
#include "exif/MakerNote.h"
#include "testdata/M8Pair.h"

using fixtures::Entry;
using fixtures::MakerNoteValues;
using io::ByteOrder;

namespace {

constexpr auto le = ByteOrder::Little;

ExifRecord readMakerNote(const std::vector<uint8_t>& bytes) {
    ExifRecord x;
    x.makerNote = bytes;
    readJpegMakerNote(x.makerNote, x);
    return x;
}

ExifRecord readEntries(const std::vector<Entry>& entries) { return readMakerNote(fixtures::makeMakerNote(entries)); }

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(MakerNote, ReadsTheCameraValues) {
    MakerNoteValues v;
    v.serialNumber = 3102345;
    v.lensByte = 0x87;
    v.mn0311 = {-512, 100};
    v.mn0312 = {-3, 1};
    v.mn0313 = {560, 100};
    v.mn0322 = {400, 256};
    v.mn0323 = {256, 256};
    v.mn0324 = {500, 256};
    const ExifRecord x = readEntries(fixtures::makerNoteEntries(v));
    EXPECT_EQ(x.serialNumber, 3102345u);
    EXPECT_EQ(x.lensCode, 33);
    EXPECT_EQ(x.lensCodeBits, "100001");
    EXPECT_EQ(int32_t(x.mn0311.numerator), -512);
    EXPECT_EQ(x.mn0311.denominator, 100u);
    EXPECT_EQ(int32_t(x.mn0312.numerator), -3);
    EXPECT_EQ(x.mn0312.denominator, 1u);
    EXPECT_EQ(x.mn0313.numerator, 560u);
    EXPECT_EQ(x.mn0313.denominator, 100u);
    EXPECT_EQ(x.mn0322.numerator, 400u);
    EXPECT_EQ(x.mn0323.numerator, 256u);
    EXPECT_EQ(x.mn0324.numerator, 500u);
    EXPECT_EQ(x.mn0324.denominator, 256u);
}

TEST(MakerNote, LensByteGivesCodeAndBits) {
    struct Case {
        uint8_t byte;
        int code;
        const char* bits;
    } cases[] = {
        {0x19, 6, "000110"}, {0x00, 0, "000000"}, {0x01, 0, "000000"}, {0x02, 0, "000000"},
        {0x03, 0, "000000"}, {0xFC, 63, "111111"}, {0xFF, 63, "111111"}, {0x87, 33, "100001"},
        {0x80, 32, "100000"}, {0x04, 1, "000001"},
    };
    for (const auto& c : cases) {
        const ExifRecord x = readEntries({fixtures::longEntry(0x0310, c.byte, le)});
        EXPECT_EQ(x.lensCode, c.code) << int(c.byte);
        EXPECT_EQ(x.lensCodeBits, c.bits) << int(c.byte);
    }
    // Only the first value byte counts, whatever the entry's type.
    const ExifRecord x = readEntries({fixtures::byteEntry(0x0310, 0x19)});
    EXPECT_EQ(x.lensCode, 6);
}

TEST(MakerNote, NoEntriesOrTooShortChangesNothing) {
    ExifRecord x;
    x.serialNumber = 77;
    x.lensCode = 5;
    x.lensCodeBits = "000101";
    for (size_t length : {size_t{0}, size_t{1}, size_t{8}, size_t{9}, size_t{10}, size_t{21}}) {
        x.makerNote = fixtures::makeMakerNote({});
        x.makerNote.resize(length, 0);
        if (length >= 10) x.makerNote[8] = 1;  // one entry announced, not (wholly) there
        readJpegMakerNote(x.makerNote, x);
        EXPECT_EQ(x.serialNumber, 77u) << length;
        EXPECT_EQ(x.lensCode, 5) << length;
        EXPECT_EQ(x.lensCodeBits, "000101") << length;
    }
}

TEST(MakerNote, ACountBeyondTheEntriesKeepsTheEntriesThatAreThere) {
    std::vector<uint8_t> mn = fixtures::makeMakerNote({fixtures::longEntry(0x0303, 123456, le)});
    mn[8] = 0xFF;
    mn[9] = 0xFF;  // 65535 entries announced
    EXPECT_EQ(readMakerNote(mn).serialNumber, 123456u);
}

TEST(MakerNote, InlineAndOutOfLineValues) {
    // A white-balance rational at offset 100 is read from bytes 108 to 115.
    std::vector<uint8_t> mn(120, 0);
    mn[8] = 1;
    mn[10] = 0x22, mn[11] = 0x03, mn[12] = 5, mn[14] = 1;  // tag 0x0322, RATIONAL, count 1
    put32(mn, 18, 100);
    put32(mn, 108, 611);
    put32(mn, 112, 256);
    ExifRecord x = readMakerNote(mn);
    EXPECT_EQ(x.mn0322.numerator, 611u);
    EXPECT_EQ(x.mn0322.denominator, 256u);

    // UNDEFINED of 3 bytes stands inline, of 5 bytes out of line; the rules
    // do not look at the type.
    x = readEntries({fixtures::undefinedEntry(0x0310, {0xFC, 0, 0})});
    EXPECT_EQ(x.lensCode, 63);
    x = readEntries({fixtures::undefinedEntry(0x0303, {0x01, 0x02, 0x03, 0x04, 0x05})});
    EXPECT_EQ(x.serialNumber, 0x04030201u);
    // A LONG serial number stands in bytes 8 to 11 of the entry.
    std::vector<uint8_t> inlineSerial = fixtures::makeMakerNote({fixtures::longEntry(0x0303, 0, le)});
    put32(inlineSerial, 18, 3106999);
    EXPECT_EQ(readMakerNote(inlineSerial).serialNumber, 3106999u);
}

TEST(MakerNote, ARepeatedTagTakesItsLastValue) {
    MakerNoteValues v;
    v.extra = {fixtures::longEntry(0x0303, 42, le), fixtures::rationalEntry(0x0313, 28, 10, le)};
    const ExifRecord x = readEntries(fixtures::makerNoteEntries(v));
    EXPECT_EQ(x.serialNumber, 42u);
    EXPECT_EQ(x.mn0313.numerator, 28u);
}

// Values outside the MakerNote, values shorter than the rule reads, and
// types of unknown size contribute nothing; the good entries still count.
TEST(MakerNote, DamagedEntriesContributeNothing) {
    auto at = [](Entry e, uint32_t offset) {
        e.valueField = offset;
        return e;
    };
    auto typed = [](Entry e, uint16_t type) {
        e.type = type;
        return e;
    };
    Entry hugeCount = fixtures::rationalEntry(0x0323, 1, 1, le);
    hugeCount.count = 0x20000001;  // its length wraps 32 bits
    hugeCount.valueField = 0;
    const std::vector<Entry> entries{
        at(fixtures::rationalEntry(0x0311, 5, 1, le), 0xFFFFFFF8),       // offset + 8 wraps 32 bits
        at(fixtures::rationalEntry(0x0312, 5, 1, le), 0x7FFFFFFF),       // far past the end
        fixtures::longEntry(0x0313, 99, le),                            // 4 bytes where 8 are read
        typed(fixtures::longEntry(0x0303, 777, le), 13),                // type outside 1 to 12
        typed(fixtures::longEntry(0x0310, 0xFC, le), 0),                // type 0
        hugeCount,
        fixtures::rationalEntry(0x0324, 481, 256, le),                  // a good one after them
    };
    std::vector<uint8_t> mn = fixtures::makeMakerNote(entries);
    ExifRecord x = readMakerNote(mn);
    EXPECT_EQ(x.mn0311.numerator, 0u);
    EXPECT_EQ(x.mn0312.numerator, 0u);
    EXPECT_EQ(x.mn0313.numerator, 0u);
    EXPECT_EQ(x.mn0313.denominator, 1u);
    EXPECT_EQ(x.serialNumber, 0u);
    EXPECT_EQ(x.lensCode, 0);
    EXPECT_EQ(x.lensCodeBits, "");
    EXPECT_EQ(x.mn0323.numerator, 0u);
    EXPECT_EQ(x.mn0324.numerator, 481u);

    // A value that starts inside but ends one byte past the end.
    std::vector<uint8_t> cut = fixtures::makeMakerNote({fixtures::rationalEntry(0x0322, 389, 256, le)});
    cut.pop_back();
    EXPECT_EQ(readMakerNote(cut).mn0322.numerator, 0u);
    cut.push_back(0);
    EXPECT_EQ(readMakerNote(cut).mn0322.numerator, 389u);
}
