// The EXIF reader of the JPG: finds the APP1 Exif block, walks IFD0 and the
// EXIF sub-IFD and keeps the tags the converter carries over. Every byte is
// read through io::ByteReader; a value outside the buffer is simply absent.
#include "exif/EXIFInfo.h"

#include "exif/ExposureFix.h"
#include "io/ByteReader.h"

namespace {

using io::ByteOrder;
using io::ByteReader;

// TIFF field types this reader decodes.
enum FieldType : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
    kSlong = 9,
    kSrational = 10,
};

// The tag number an entry of an unusable type gets, so that no rule matches it.
constexpr uint16_t kInvalidTag = 255;

// ASCII value: count bytes, inline when they fit into the value field, else
// at base + valueField; exactly count characters, no terminator searched.
std::string parseEXIFString(const ByteReader& r, uint64_t offs, uint64_t base, const IFEntry& e) {
    const uint64_t at = e.count > 4 ? base + e.valueField : offs + 8;
    const auto bytes = r.bytes(at, e.count);
    if (!bytes) return {};
    return std::string(bytes->begin(), bytes->end());
}

// UNDEFINED value: the same placement as an ASCII value, kept as bytes.
std::vector<uint8_t> parseEXIFundefined(const ByteReader& r, uint64_t offs, uint64_t base, const IFEntry& e) {
    const uint64_t at = e.count > 4 ? base + e.valueField : offs + 8;
    return r.bytes(at, e.count).value_or(std::vector<uint8_t>{});
}

// RATIONAL value: numerator then denominator, in the stream's byte order.
bool parseEXIFRational(const ByteReader& r, uint64_t at, Rational& out) {
    const auto num = r.u32(at), den = r.u32(at + 4);
    if (!num || !den) return false;
    out = {*num, *den};
    return true;
}

// Decodes the 12-byte entry at offs; value offsets count from base.
IFEntry parseIFEntry(const ByteReader& r, uint64_t offs, uint64_t base) {
    IFEntry e;
    e.tag = r.u16(offs).value_or(kInvalidTag);
    e.type = r.u16(offs + 2).value_or(0);
    e.count = r.u32(offs + 4).value_or(0);
    e.valueField = r.u32(offs + 8).value_or(0);
    switch (e.type) {
        case kByte: e.asByte = r.u8(offs + 8).value_or(0); break;
        case kAscii: e.asString = parseEXIFString(r, offs, base, e); break;
        case kShort: e.asShort = r.u16(offs + 8).value_or(0); break;
        case kLong: e.asLong = e.valueField; break;
        case kRational: e.hasRational = parseEXIFRational(r, base + e.valueField, e.asRational); break;
        case kUndefined: e.asBytes = parseEXIFundefined(r, offs, base, e); break;
        case kSlong:
        case kSrational: break;  // nothing of these types is kept
        default: e.tag = kInvalidTag; break;
    }
    return e;
}

// True when a directory of n entries at pos (count, entries and the 4-byte
// next-directory link) lies wholly inside the view.
bool directoryFits(const ByteReader& r, uint64_t pos, uint16_t n) { return r.has(pos, 6 + 12 * uint64_t(n)); }

void takeShort(const IFEntry& e, uint16_t& field) {
    if (e.type == kShort) field = e.asShort;
}
void takeAscii(const IFEntry& e, std::string& field) {
    if (e.type == kAscii) field = e.asString;
}
void takeRational(const IFEntry& e, Rational& field) {
    if (e.type == kRational && e.hasRational) field = e.asRational;
}

}  // namespace

EXIFInfo::EXIFInfo() { clear(); }

void EXIFInfo::clear() {
    make.clear();
    model.clear();
    orientation = 0;
    software.clear();
    exposureTime = {};
    exposureProgram = 0;
    isoSpeedRatings = 0;
    exifVersion.clear();
    dateTimeOriginal.clear();
    dateTimeDigitized.clear();
    shutterSpeedValue = {};
    exposureBiasValue = {};
    maxApertureValue = {};
    meteringMode = 0;
    lightSource = 0;
    flash = 0;
    focalLength = {};
    makerNote.clear();
    fileSource = 0;
    sceneType = 0;
    whiteBalance = 0;
    digitalZoomRatio = {};
    focalLengthIn35mmFilm = 0;
    sceneCaptureType = 0;
    imageUniqueId.clear();
    serialNumber = 0;
    lensCode = 0;
    lensCodeBits.clear();
    mn0311 = {};
    mn0312 = {};
    mn0313 = {};
    mn0322 = {};
    mn0323 = {};
    mn0324 = {};
}

int EXIFInfo::parseFrom(const unsigned char* data, unsigned length) {
    if (!data || length < 4) return exifcode::NoExif;
    const ByteReader jpeg(data, length, ByteOrder::Big);
    const uint8_t soi[2] = {0xFF, 0xD8}, eoi[2] = {0xFF, 0xD9};
    // Only a whole file is accepted: a truncated JPEG loses its end marker.
    if (!jpeg.matches(0, soi, 2) || !jpeg.matches(length - 2, eoi, 2)) return exifcode::NotJpeg;
    clear();

    // A plain byte scan for the first FF E1 pair, not a walk over the markers.
    uint64_t i = 0;
    while (i < uint64_t(length) - 1 && !(jpeg.u8(i) == 0xFF && jpeg.u8(i + 1) == 0xE1)) ++i;
    if (i + 4 > length) return exifcode::NoExif;
    const uint16_t segmentLength = jpeg.u16(i + 2).value_or(0);
    if (i + 2 + segmentLength > length || segmentLength < 16) return exifcode::Corrupt;

    // The rest of the file, not only the segment, bounds every later read.
    return parseSegment(*jpeg.sub(i + 4, length - (i + 4)));
}

int EXIFInfo::parseFromEXIFSegment(const unsigned char* data, unsigned length) {
    if (!data) return exifcode::NoExif;
    return parseSegment(ByteReader(data, length));
}

int EXIFInfo::parseSegment(const io::ByteReader& segment) {
    const uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (segment.size() < 6 || !segment.matches(0, signature, 6)) return exifcode::NoExif;
    constexpr uint64_t base = 6;  // the TIFF header; every value offset counts from here
    if (!segment.has(base, 8)) return exifcode::Corrupt;

    ByteReader r;
    if (segment.matches(base, "II", 2))
        r = segment.withOrder(ByteOrder::Little);
    else if (segment.matches(base, "MM", 2))
        r = segment.withOrder(ByteOrder::Big);
    else
        return exifcode::UnknownByteOrder;
    if (r.u16(base + 2) != uint16_t(42)) return exifcode::Corrupt;

    const uint64_t ifd0 = base + *r.u32(base + 4);
    const auto ifd0Count = r.u16(ifd0);
    if (!ifd0Count || !directoryFits(r, ifd0, *ifd0Count)) return exifcode::Corrupt;

    uint64_t exifPos = r.size();  // stands for "no EXIF sub-IFD"
    for (uint16_t k = 0; k < *ifd0Count; ++k) {
        const IFEntry e = parseIFEntry(r, ifd0 + 2 + 12 * uint64_t(k), base);
        switch (e.tag) {
            case 271: takeAscii(e, make); break;
            case 272: takeAscii(e, model); break;
            case 274: takeShort(e, orientation); break;
            case 305: takeAscii(e, software); break;
            case 0x8769: exifPos = base + e.valueField; break;
            default: break;
        }
    }

    if (!r.has(exifPos, 4)) return exifcode::Ok;  // IFD0's fields stand alone
    const uint16_t exifCount = *r.u16(exifPos);
    if (!directoryFits(r, exifPos, exifCount)) return exifcode::Corrupt;
    for (uint16_t k = 0; k < exifCount; ++k) applyExifEntry(parseIFEntry(r, exifPos + 2 + 12 * uint64_t(k), base));
    return exifcode::Ok;
}

void EXIFInfo::applyExifEntry(const IFEntry& e) {
    switch (e.tag) {
        case 33434:
            if (e.type == kRational && e.hasRational) exposureTime = correctedExposureTime(e.asRational);
            break;
        case 34850: takeShort(e, exposureProgram); break;
        case 34855: takeShort(e, isoSpeedRatings); break;
        case 36864:
            if (e.type == kUndefined) exifVersion = e.asBytes;
            break;
        case 36867: takeAscii(e, dateTimeOriginal); break;
        case 36868: takeAscii(e, dateTimeDigitized); break;
        case 37377: takeRational(e, shutterSpeedValue); break;
        case 37380:
            if (e.type == kRational && e.hasRational) {
                const int32_t thirds = exposureBiasThirds(int32_t(e.asRational.numerator),
                                                          int32_t(e.asRational.denominator));
                exposureBiasValue = {uint32_t(thirds), 3};
            }
            break;
        case 37381: takeRational(e, maxApertureValue); break;
        case 37383: takeShort(e, meteringMode); break;
        case 37384: takeShort(e, lightSource); break;
        case 37385: takeShort(e, flash); break;
        case 37386: takeRational(e, focalLength); break;
        case 37500:
            if (e.type == kUndefined) {
                makerNote = e.asBytes;
                (void)ParseMakerNote();  // it reports nothing; missing values keep their defaults
            }
            break;
        case 41728: takeShort(e, fileSource); break;
        case 41729: takeShort(e, sceneType); break;
        case 41987: takeShort(e, whiteBalance); break;
        case 41988: takeRational(e, digitalZoomRatio); break;
        case 41989: takeShort(e, focalLengthIn35mmFilm); break;
        case 41990: takeShort(e, sceneCaptureType); break;
        case 42016: imageUniqueId = e.asString; break;  // empty for an entry that is not ASCII
        default: break;  // FNumber and every other tag are not kept
    }
}
