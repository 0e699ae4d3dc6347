// The EXIF reader on JPEGs written by the fixture writer, in both byte orders,
// and on hand-damaged variants of them.
#include <cstdio>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "exif/ExifReader.h"
#include "exif/MakerNote.h"
#include "testdata/M8Pair.h"
#include "io/ByteReader.h"
#include "support/JpegExif.h"

using fixtures::asciiZ;
using fixtures::Entry;
using fixtures::ExifLayout;
using fixtures::ExifValues;
using io::ByteOrder;

namespace {

ExifStatus parse(ExifRecord& info, const std::vector<uint8_t>& jpg) {
    return testsupport::readJpegExif(jpg.data(), jpg.size(), info);
}

Entry& entryOf(std::vector<Entry>& entries, uint16_t tag) {
    for (auto& e : entries)
        if (e.tag == tag) return e;
    ADD_FAILURE() << "no entry " << tag;
    static Entry none;
    return none;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

std::ostream& operator<<(std::ostream& o, const Rational& r) { return o << r.numerator << '/' << r.denominator; }

// Every field of the record, for comparing two records as a whole.
std::string dump(const ExifRecord& x) {
    std::ostringstream o;
    o << x.make << '|' << x.model << '|' << x.orientation << '|' << x.software << '|' << x.exposureTime << '|'
      << x.exposureProgram << '|' << x.isoSpeedRatings << '|' << hex(x.exifVersion) << '|' << x.dateTimeOriginal
      << '|' << x.dateTimeDigitized << '|' << x.shutterSpeedValue << '|' << x.exposureBiasValue << '|'
      << x.maxApertureValue << '|' << x.meteringMode << '|' << x.lightSource << '|' << x.flash << '|'
      << x.focalLength << '|' << hex(x.makerNote) << '|' << x.fileSource << '|' << x.sceneType << '|'
      << x.whiteBalance << '|' << x.digitalZoomRatio << '|' << x.focalLengthIn35mmFilm << '|'
      << x.sceneCaptureType << '|' << x.imageUniqueId << '|' << x.serialNumber << '|' << int(x.lensCode) << '|'
      << x.lensCodeBits << '|' << x.mn0311 << '|' << x.mn0312 << '|' << x.mn0313 << '|' << x.mn0322 << '|'
      << x.mn0323 << '|' << x.mn0324;
    return o.str();
}

ExifValues shot(ByteOrder order) {
    ExifValues v;
    v.order = order;
    v.exposureTime = {1, 125};
    v.exposureBiasValue = {-67, 100};
    v.isoSpeedRatings = 640;
    v.lightSource = 4;
    v.whiteBalance = 1;
    v.digitalZoomRatio = {1, 1};
    v.makerNote.serialNumber = 3150123;
    v.makerNote.lensByte = 0x19;
    v.makerNote.mn0311 = {-1077, 100};
    v.makerNote.mn0312 = {593, 100};
    v.makerNote.mn0313 = {1080, 100};
    v.makerNote.mn0322 = {389, 256};
    v.makerNote.mn0324 = {481, 256};
    return v;
}

}  // namespace

TEST(ExifReader, ReadsEveryTagOfACameraFileInBothByteOrders) {
    ExifRecord intel, motorola;
    ASSERT_EQ(parse(intel, fixtures::makeJpeg(shot(ByteOrder::Little))), ExifStatus::Ok);
    ASSERT_EQ(parse(motorola, fixtures::makeJpeg(shot(ByteOrder::Big))), ExifStatus::Ok);
    EXPECT_EQ(dump(intel), dump(motorola));

    const ExifRecord& x = motorola;
    EXPECT_EQ(x.make, asciiZ("Leica Camera AG"));
    EXPECT_EQ(x.model, asciiZ("M8 Digital Camera"));
    EXPECT_EQ(x.orientation, 1);
    EXPECT_EQ(x.software, asciiZ("2.014"));
    EXPECT_EQ(x.exposureTime.numerator, 1u);
    EXPECT_EQ(x.exposureTime.denominator, 125u);
    EXPECT_EQ(x.exposureProgram, 3);
    EXPECT_EQ(x.isoSpeedRatings, 640);
    EXPECT_EQ(x.exifVersion, (std::vector<uint8_t>{'0', '2', '2', '0'}));
    EXPECT_EQ(x.dateTimeOriginal, asciiZ("2007:06:14 15:42:07"));
    EXPECT_EQ(x.dateTimeOriginal.size(), 20u);
    EXPECT_EQ(x.dateTimeDigitized, asciiZ("2007:06:14 15:42:07"));
    EXPECT_EQ(x.shutterSpeedValue.numerator, 7966u);
    EXPECT_EQ(int32_t(x.exposureBiasValue.numerator), -2);
    EXPECT_EQ(x.exposureBiasValue.denominator, 3u);
    EXPECT_EQ(x.maxApertureValue.numerator, 400u);
    EXPECT_EQ(x.meteringMode, 2);
    EXPECT_EQ(x.lightSource, 4);
    EXPECT_EQ(x.flash, 0);
    EXPECT_EQ(x.focalLength.numerator, 50000u);
    EXPECT_EQ(x.focalLength.denominator, 1000u);
    EXPECT_GT(x.makerNote.size(), 100u);
    EXPECT_EQ(x.fileSource, 3);
    EXPECT_EQ(x.sceneType, 1);
    EXPECT_EQ(x.whiteBalance, 1);
    EXPECT_EQ(x.digitalZoomRatio.numerator, 1u);
    EXPECT_EQ(x.focalLengthIn35mmFilm, 67);
    EXPECT_EQ(x.sceneCaptureType, 0);
    EXPECT_EQ(x.imageUniqueId, asciiZ("00000000000000000000000000002F5B"));
    // The MakerNote is little-endian inside a Motorola block too.
    EXPECT_EQ(x.serialNumber, 3150123u);
    EXPECT_EQ(x.lensCode, 6);
    EXPECT_EQ(x.lensCodeBits, "000110");
    EXPECT_EQ(int32_t(x.mn0311.numerator), -1077);
    EXPECT_EQ(x.mn0311.denominator, 100u);
    EXPECT_EQ(x.mn0312.numerator, 593u);
    EXPECT_EQ(x.mn0313.numerator, 1080u);
    EXPECT_EQ(x.mn0322.numerator, 389u);
    EXPECT_EQ(x.mn0323.numerator, 256u);
    EXPECT_EQ(x.mn0324.numerator, 481u);
    EXPECT_EQ(x.mn0324.denominator, 256u);
}

TEST(ExifReader, AFreshOrClearedRecordHoldsTheDefaults) {
    ExifRecord fresh, used;
    ASSERT_EQ(parse(used, fixtures::makeJpeg(shot(ByteOrder::Little))), ExifStatus::Ok);
    EXPECT_NE(dump(used), dump(fresh));
    used = ExifRecord{};
    EXPECT_EQ(dump(used), dump(fresh));
    EXPECT_EQ(dump(fresh), "||0||0/1|0|0||||0/1|0/1|0/1|0|0|0|0/1||0|0|0|0/1|0|0||0|0||0/1|0/1|0/1|0/1|0/1|0/1");
}

TEST(ExifReader, ASecondParseStartsFromTheDefaults) {
    ExifRecord x;
    ASSERT_EQ(parse(x, fixtures::makeJpeg(shot(ByteOrder::Little))), ExifStatus::Ok);
    ExifLayout bare = fixtures::exifLayout(ExifValues{});
    bare.exifPointer = false;
    ASSERT_EQ(parse(x, fixtures::makeJpeg(bare)), ExifStatus::Ok);
    EXPECT_EQ(x.make, asciiZ("Leica Camera AG"));
    EXPECT_EQ(x.isoSpeedRatings, 0);
    EXPECT_EQ(x.serialNumber, 0u);
    EXPECT_TRUE(x.makerNote.empty());
}

// Result codes for damaged or foreign data at each step of the structure.
TEST(ExifReader, StructuralFaultsGiveTheirCodes) {
    const std::vector<uint8_t> payload = fixtures::makeExifPayload(fixtures::exifLayout(ExifValues{}));
    auto withPayload = [](std::vector<uint8_t> p, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), p.begin() + std::ptrdiff_t(at));
        return fixtures::makeJpegWithPayload(p);
    };
    fixtures::JpegOptions noEnd;
    noEnd.endMarker = false;
    fixtures::JpegOptions xmpFirst;
    xmpFirst.segmentsBefore = {fixtures::xmpSegment()};
    fixtures::JpegOptions shortApp1;
    shortApp1.app1Length = 15;
    fixtures::JpegOptions minimalApp1;
    minimalApp1.app1Length = 16;
    fixtures::JpegOptions noApp1;
    noApp1.exifSegment = false;
    std::vector<uint8_t> noStart = fixtures::makeJpeg(ExifValues{});
    noStart[1] = 0xD9;
    std::vector<uint8_t> longApp1 = fixtures::makeJpeg(ExifValues{});
    longApp1[4] = 0xFF;  // the APP1 length field, high byte (SOI is 2 bytes, marker 2)
    longApp1[5] = 0xF0;

    struct Case {
        const char* what;
        std::vector<uint8_t> jpg;
        ExifStatus code;
    } cases[] = {
        {"three bytes", {0xFF, 0xD8, 0xFF}, ExifStatus::NoExif},
        {"SOI and EOI only", {0xFF, 0xD8, 0xFF, 0xD9}, ExifStatus::NoExif},
        {"no FF D9 at the end", fixtures::makeJpeg(ExifValues{}, noEnd), ExifStatus::NotJpeg},
        {"no FF D8 at the start", noStart, ExifStatus::NotJpeg},
        {"no APP1 at all", fixtures::makeJpeg(ExifValues{}, noApp1), ExifStatus::NoExif},
        {"an XMP APP1 before the Exif block", fixtures::makeJpeg(ExifValues{}, xmpFirst), ExifStatus::NoExif},
        {"APP1 length 15", fixtures::makeJpeg(ExifValues{}, shortApp1), ExifStatus::Corrupt},
        {"APP1 length 16 is enough", fixtures::makeJpeg(ExifValues{}, minimalApp1), ExifStatus::Ok},
        {"APP1 length past the end", longApp1, ExifStatus::Corrupt},
        {"not Exif\\0\\0", withPayload(payload, 5, {'X'}), ExifStatus::NoExif},
        {"byte order XX", withPayload(payload, 6, {'X', 'X'}), ExifStatus::UnknownByteOrder},
        {"byte order IM", withPayload(payload, 6, {'I', 'M'}), ExifStatus::UnknownByteOrder},
        {"magic 43", withPayload(payload, 8, {43, 0}), ExifStatus::Corrupt},
        {"IFD0 offset past the end", withPayload(payload, 10, {0x00, 0x00, 0x10, 0x00}), ExifStatus::Corrupt},
        {"IFD0 offset that wraps 32 bits", withPayload(payload, 10, {0xFE, 0xFF, 0xFF, 0xFF}), ExifStatus::Corrupt},
        {"IFD0 count past the end", withPayload(payload, 14, {0xFF, 0xFF}), ExifStatus::Corrupt},
    };
    for (const auto& c : cases) {
        ExifRecord x;
        EXPECT_EQ(parse(x, c.jpg), c.code) << c.what;
    }
    ExifRecord x;
    EXPECT_EQ(testsupport::readJpegExif(nullptr, 100, x), ExifStatus::NoExif);
}

// The Exif block cut short at each step: the header, IFD0, the sub-IFD.
TEST(ExifReader, TruncatedExifBlockGivesTheCodeOfTheStepItStopsIn) {
    const std::vector<uint8_t> p = fixtures::makeExifPayload(fixtures::exifLayout(ExifValues{}));
    const io::ByteReader r(p.data(), p.size(), ByteOrder::Little);
    const uint64_t ifd0 = 6 + *r.u32(10);
    const uint16_t n0 = *r.u16(ifd0);
    uint64_t exifIfd = 0;
    for (uint16_t k = 0; k < n0; ++k)
        if (r.u16(ifd0 + 2 + 12 * k) == uint16_t(0x8769)) exifIfd = 6 + *r.u32(ifd0 + 2 + 12 * k + 8);
    ASSERT_GT(exifIfd, ifd0);
    const uint64_t exifEnd = exifIfd + 6 + 12 * uint64_t(*r.u16(exifIfd));

    struct Case {
        uint64_t length;
        ExifStatus code;
        bool makeSet;
    } cases[] = {
        {5, ExifStatus::Corrupt, false},                          // not even the signature
        {6, ExifStatus::Corrupt, false},                          // signature without a TIFF header
        {13, ExifStatus::Corrupt, false},                         // header one byte short
        {14, ExifStatus::Corrupt, false},                         // header without IFD0
        {ifd0 + 1, ExifStatus::Corrupt, false},                   // no room for IFD0's count
        {ifd0 + 6 + 12 * uint64_t(n0) - 1, ExifStatus::Corrupt, false},  // IFD0 without its full next link
        {exifIfd + 3, ExifStatus::Ok, true},                    // the sub-IFD pointer leads past the end: IFD0 stands
        {exifEnd - 1, ExifStatus::Corrupt, true},                 // the sub-IFD's table runs past the end
        {exifEnd, ExifStatus::Ok, true},                        // the table fits; its out-of-line values are absent
    };
    for (const auto& c : cases) {
        ExifRecord x;
        EXPECT_EQ(testsupport::readExifBlock(p.data(), size_t(c.length), x), c.code) << c.length;
        EXPECT_EQ(x.make.empty(), !c.makeSet) << c.length;
    }
    ExifRecord x;
    ASSERT_EQ(testsupport::readExifBlock(p.data(), size_t(exifEnd), x), ExifStatus::Ok);
    EXPECT_EQ(x.isoSpeedRatings, 160);           // inline: present
    EXPECT_EQ(x.exposureTime.denominator, 1u);   // out of line: absent, the default stays
    EXPECT_TRUE(x.dateTimeOriginal.empty());
}

TEST(ExifReader, WithoutAnExifPointerOnlyIfd0IsFilled) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        ExifValues v;
        v.order = order;
        ExifLayout layout = fixtures::exifLayout(v);
        layout.exifPointer = false;
        ExifRecord x, expected;
        ASSERT_EQ(parse(x, fixtures::makeJpeg(layout)), ExifStatus::Ok);
        expected.make = asciiZ("Leica Camera AG");
        expected.model = asciiZ("M8 Digital Camera");
        expected.orientation = 1;
        expected.software = asciiZ("2.014");
        EXPECT_EQ(dump(x), dump(expected));
    }
}

TEST(ExifReader, ALaterExifPointerReplacesAnEarlierOne) {
    ExifLayout layout = fixtures::exifLayout(ExifValues{});
    layout.ifd0.insert(layout.ifd0.begin(), fixtures::longEntry(0x8769, 0x7FFFFFF0, ByteOrder::Little));
    ExifRecord x;
    ASSERT_EQ(parse(x, fixtures::makeJpeg(layout)), ExifStatus::Ok);
    EXPECT_EQ(x.isoSpeedRatings, 160);
}

TEST(ExifReader, ExposureTimeOfTheCameraBecomesExact) {
    struct Case {
        uint32_t num, den, wantNum, wantDen;
    } cases[] = {
        {166, 1000000, 1, 6000}, {333, 100000, 1, 3000}, {666, 1000000, 1, 1500},
        {166, 7, 1, 6000},       {250, 1000000, 250, 1000000}, {4, 1000, 4, 1000},
    };
    for (const auto& c : cases) {
        ExifValues v;
        v.exposureTime = {c.num, c.den};
        ExifRecord x;
        ASSERT_EQ(parse(x, fixtures::makeJpeg(v)), ExifStatus::Ok);
        EXPECT_EQ(x.exposureTime.numerator, c.wantNum) << c.num << "/" << c.den;
        EXPECT_EQ(x.exposureTime.denominator, c.wantDen) << c.num << "/" << c.den;
    }
}

TEST(ExifReader, ExposureBiasIsRoundedToThirds) {
    struct Case {
        int32_t num, den, thirds;
    } cases[] = {
        {0, 1, 0},   {1, 3, 1},   {-2, 3, -2}, {-67, 100, -2}, {67, 100, 2},
        {-1, 1, -3}, {1, 2, 2},   {-1, 2, -2}, {33, 100, 1},   {7, 0, 0},  // a zero denominator carries no bias
    };
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (const auto& c : cases) {
            ExifValues v;
            v.order = order;
            v.exposureBiasValue = {c.num, c.den};
            ExifRecord x;
            ASSERT_EQ(parse(x, fixtures::makeJpeg(v)), ExifStatus::Ok);
            EXPECT_EQ(int32_t(x.exposureBiasValue.numerator), c.thirds) << c.num << "/" << c.den;
            EXPECT_EQ(x.exposureBiasValue.denominator, 3u);
        }
    }
}

// Short values stand in the entry itself, in file order; longer ones at an
// offset, and only when they lie wholly inside the buffer.
TEST(ExifReader, InlineAndOutOfLineAsciiAndUndefinedValues) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        ExifValues v;
        v.order = order;
        v.make = "ab";                             // 3 bytes with the NUL: inline
        v.exifVersion = {'0', '2', '2', '1'};      // 4 bytes: inline
        ExifLayout layout = fixtures::exifLayout(v);
        entryOf(layout.ifd0, 272).valueField = 0xFFFFFFF0;   // Model: 18 bytes far past the end
        entryOf(layout.exif, 36867).valueField = 0x7FFFFFFF;  // DateTimeOriginal: past the end
        layout.exif.push_back(fixtures::undefinedEntry(42016, {'x', 'y', 'z', 'w', 'v'}));  // not ASCII
        entryOf(layout.exif, 37500).count = 0;                // MakerNote of no bytes
        ExifRecord x;
        ASSERT_EQ(parse(x, fixtures::makeJpeg(layout)), ExifStatus::Ok);
        EXPECT_EQ(x.make, std::string("ab\0", 3));
        EXPECT_EQ(x.exifVersion, (std::vector<uint8_t>{0x30, 0x32, 0x32, 0x31}));
        EXPECT_EQ(x.model, "");
        EXPECT_EQ(x.dateTimeOriginal, "");
        EXPECT_EQ(x.dateTimeDigitized, asciiZ("2007:06:14 15:42:07"));  // out of line, inside: read
        EXPECT_EQ(x.imageUniqueId, "");  // the later, non-ASCII entry empties it
        EXPECT_TRUE(x.makerNote.empty());
        EXPECT_EQ(x.serialNumber, 0u);
    }
}

// Entries of another type than the rule expects, of a signed or unknown
// type, or with a rational outside the buffer, leave their fields alone.
TEST(ExifReader, EntriesOfUnexpectedTypesContributeNothing) {
    ExifValues v;
    v.standardTypes = true;  // FileSource and SceneType as UNDEFINED
    ExifLayout layout = fixtures::exifLayout(v);
    entryOf(layout.exif, 37381) = fixtures::shortEntry(37381, 7, ByteOrder::Little);     // MaxApertureValue
    entryOf(layout.exif, 37384) = fixtures::longEntry(37384, 7, ByteOrder::Little);      // LightSource
    entryOf(layout.exif, 41987) = fixtures::rationalEntry(41987, 7, 1, ByteOrder::Little);  // WhiteBalance
    entryOf(layout.exif, 34855).type = 8;                 // ISO as SSHORT: invalid
    entryOf(layout.exif, 37383).type = 13;                // MeteringMode of an unknown type
    entryOf(layout.exif, 37385).type = 9;                 // Flash as SLONG: not decoded
    entryOf(layout.exif, 33434).valueField = 0xFFFFFFFC;  // ExposureTime outside the buffer
    entryOf(layout.exif, 37386).valueField = 0x7FFFFFFF;  // FocalLength outside the buffer
    ExifRecord x;
    ASSERT_EQ(parse(x, fixtures::makeJpeg(layout)), ExifStatus::Ok);
    EXPECT_EQ(x.maxApertureValue.numerator, 0u);
    EXPECT_EQ(x.lightSource, 0);
    EXPECT_EQ(x.whiteBalance, 0);
    EXPECT_EQ(x.isoSpeedRatings, 0);
    EXPECT_EQ(x.meteringMode, 0);
    EXPECT_EQ(x.flash, 0);
    EXPECT_EQ(x.fileSource, 0);
    EXPECT_EQ(x.sceneType, 0);
    EXPECT_EQ(x.exposureTime.numerator, 0u);
    EXPECT_EQ(x.exposureTime.denominator, 1u);
    EXPECT_EQ(x.focalLength.numerator, 0u);
    EXPECT_EQ(x.exposureProgram, 3);  // the well-formed entries around them still count
    EXPECT_EQ(x.serialNumber, fixtures::kPairSerialNumber);

    // An Exif pointer of an invalid type is no pointer.
    layout = fixtures::exifLayout(ExifValues{});
    layout.exifPointer = false;
    layout.ifd0.push_back(fixtures::longEntry(0x8769, 200, ByteOrder::Little));
    layout.ifd0.back().type = 8;
    ASSERT_EQ(parse(x, fixtures::makeJpeg(layout)), ExifStatus::Ok);
    EXPECT_EQ(x.make, asciiZ("Leica Camera AG"));
    EXPECT_EQ(x.isoSpeedRatings, 0);
}

// Damaged bytes anywhere, and files cut anywhere, give one of the reader's
// codes; the MakerNote reader takes whatever is left of its bytes.
TEST(ExifReader, RandomDamageGivesAKnownCode) {
    std::mt19937 rng(20070614);
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        const std::vector<uint8_t> good = fixtures::makeJpeg(shot(order));
        for (int round = 0; round < 10000; ++round) {
            std::vector<uint8_t> jpg = good;
            for (auto k = 1 + rng() % 6; k > 0; --k) jpg[rng() % (jpg.size() - 2)] = uint8_t(rng());
            if (round % 4 == 0) jpg.resize(1 + rng() % jpg.size());
            ExifRecord x;
            // Whatever the damage, the reader ends with one of its results
            // and leaves a record that the MakerNote reader can take.
            const ExifStatus code = parse(x, jpg);
            EXPECT_LE(static_cast<int>(code), static_cast<int>(ExifStatus::Corrupt));
            x.makerNote.resize(rng() % (x.makerNote.size() + 1));
            readJpegMakerNote(x.makerNote, x);
        }
    }
}
