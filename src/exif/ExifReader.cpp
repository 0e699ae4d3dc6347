// The EXIF reader of the JPG: finds the APP1 Exif block, walks IFD0 and the
// EXIF sub-IFD and keeps the tags the converter carries over. Every byte is
// read through io::ByteReader; a value outside the buffer is simply absent.
#include "exif/ExifReader.h"

#include "exif/ExposureFix.h"
#include "exif/MakerNote.h"
#include "io/ByteReader.h"
#include "tiff/EntryWalker.h"
#include "tiff/FieldType.h"
#include "tiff/Tags.h"

namespace {

using io::ByteOrder;
using io::ByteReader;

// One decoded directory entry: the value in the form of its type.
struct ExifEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t valueField = 0;
    std::string asString;
    uint16_t asShort = 0;
    Rational asRational;
    bool hasRational = false;  // false when the 8 value bytes lie outside the buffer
    std::vector<uint8_t> asBytes;
};

constexpr uint16_t kAscii = tiff::typeCode(tiff::FieldType::Ascii);
constexpr uint16_t kShort = tiff::typeCode(tiff::FieldType::Short);
constexpr uint16_t kRational = tiff::typeCode(tiff::FieldType::Rational);
constexpr uint16_t kUndefined = tiff::typeCode(tiff::FieldType::Undefined);

// The tag number an entry of an unusable type gets, so that no rule matches it.
constexpr uint16_t kInvalidTag = 255;

// ASCII or UNDEFINED value: count bytes, inline when they fit into the
// value field, else at base + valueField; exactly count characters, no
// terminator searched. Empty when they do not lie in the buffer.
std::vector<uint8_t> valueBytes(const ByteReader& r, const tiff::RawEntry& e, uint64_t base) {
    return r.bytes(tiff::valuePosition(e, base), e.count).value_or(std::vector<uint8_t>{});
}

// RATIONAL value: numerator then denominator, in the stream's byte order.
bool parseEXIFRational(const ByteReader& r, uint64_t at, Rational& out) {
    const auto num = r.u32(at), den = r.u32(at + 4);
    if (!num || !den) return false;
    out = {*num, *den};
    return true;
}

// Decodes the entry; value offsets count from base.
ExifEntry parseIFEntry(const ByteReader& r, const tiff::RawEntry& raw, uint64_t base) {
    ExifEntry e;
    e.tag = raw.tag;
    e.type = raw.type;
    e.count = raw.count;
    e.valueField = raw.valueField;
    switch (tiff::FieldType(e.type)) {
        case tiff::FieldType::Byte: break;
        case tiff::FieldType::Ascii: {
            const auto bytes = valueBytes(r, raw, base);
            e.asString.assign(bytes.begin(), bytes.end());
            break;
        }
        case tiff::FieldType::Short: e.asShort = r.u16(raw.position + 8).value_or(0); break;
        case tiff::FieldType::Long: break;
        case tiff::FieldType::Rational: e.hasRational = parseEXIFRational(r, base + e.valueField, e.asRational); break;
        case tiff::FieldType::Undefined: e.asBytes = valueBytes(r, raw, base); break;
        case tiff::FieldType::SLong:
        case tiff::FieldType::SRational: break;  // nothing of these types is kept
        default: e.tag = kInvalidTag; break;
    }
    return e;
}

// True when a directory of n entries at pos (count, entries and the 4-byte
// next-directory link) lies wholly inside the view.
bool directoryFits(const ByteReader& r, uint64_t pos, uint16_t n) { return r.has(pos, 6 + 12 * uint64_t(n)); }

void takeShort(const ExifEntry& e, uint16_t& field) {
    if (e.type == kShort) field = e.asShort;
}
void takeAscii(const ExifEntry& e, std::string& field) {
    if (e.type == kAscii) field = e.asString;
}
void takeRational(const ExifEntry& e, Rational& field) {
    if (e.type == kRational && e.hasRational) field = e.asRational;
}

// Applies the rule of one EXIF sub-IFD entry.
void applyExifEntry(const ExifEntry& e, ExifRecord& record) {
    switch (e.tag) {
        case tag::ExposureTime:
            if (e.type == kRational && e.hasRational) record.exposureTime = correctedExposureTime(e.asRational);
            break;
        case tag::ExposureProgram: takeShort(e, record.exposureProgram); break;
        case tag::ISOSpeedRatings: takeShort(e, record.isoSpeedRatings); break;
        case tag::ExifVersion:
            if (e.type == kUndefined) record.exifVersion = e.asBytes;
            break;
        case tag::DateTimeOriginal: takeAscii(e, record.dateTimeOriginal); break;
        case tag::DateTimeDigitized: takeAscii(e, record.dateTimeDigitized); break;
        case tag::ShutterSpeedValue: takeRational(e, record.shutterSpeedValue); break;
        case tag::ExposureBiasValue:
            if (e.type == kRational && e.hasRational) {
                const int32_t thirds = exposureBiasThirds(int32_t(e.asRational.numerator),
                                                          int32_t(e.asRational.denominator));
                record.exposureBiasValue = {uint32_t(thirds), 3};
            }
            break;
        case tag::MaxApertureValue: takeRational(e, record.maxApertureValue); break;
        case tag::MeteringMode: takeShort(e, record.meteringMode); break;
        case tag::LightSource: takeShort(e, record.lightSource); break;
        case tag::Flash: takeShort(e, record.flash); break;
        case tag::FocalLength: takeRational(e, record.focalLength); break;
        case tag::MakerNote:
            if (e.type == kUndefined) {
                record.makerNote = e.asBytes;
                readJpegMakerNote(record.makerNote, record);  // missing values keep their defaults
            }
            break;
        case tag::FileSource: takeShort(e, record.fileSource); break;
        case tag::SceneType: takeShort(e, record.sceneType); break;
        case tag::WhiteBalance: takeShort(e, record.whiteBalance); break;
        case tag::DigitalZoomRatio: takeRational(e, record.digitalZoomRatio); break;
        case tag::FocalLengthIn35mmFilm: takeShort(e, record.focalLengthIn35mmFilm); break;
        case tag::SceneCaptureType: takeShort(e, record.sceneCaptureType); break;
        case tag::ImageUniqueID: record.imageUniqueId = e.asString; break;  // empty for an entry that is not ASCII
        default: break;  // FNumber and every other tag are not kept
    }
}

// The Exif block from its "Exif" signature to the end of the buffer.
ExifStatus readSegment(const ByteReader& segment, ExifRecord& record) {
    const uint8_t signature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (segment.size() < 6 || !segment.matches(0, signature, 6)) return ExifStatus::NoExif;
    constexpr uint64_t base = 6;  // the TIFF header; every value offset counts from here
    if (!segment.has(base, 8)) return ExifStatus::Corrupt;

    ByteReader r;
    if (segment.matches(base, "II", 2))
        r = segment.withOrder(ByteOrder::Little);
    else if (segment.matches(base, "MM", 2))
        r = segment.withOrder(ByteOrder::Big);
    else
        return ExifStatus::UnknownByteOrder;
    if (r.u16(base + 2) != uint16_t(42)) return ExifStatus::Corrupt;

    const uint64_t ifd0 = base + *r.u32(base + 4);
    const auto ifd0Count = r.u16(ifd0);
    if (!ifd0Count || !directoryFits(r, ifd0, *ifd0Count)) return ExifStatus::Corrupt;

    uint64_t exifPos = r.size();  // stands for "no EXIF sub-IFD"
    (void)tiff::forEachEntry(r, ifd0 + 2, *ifd0Count, [&](const tiff::RawEntry& raw) {
        const ExifEntry e = parseIFEntry(r, raw, base);
        switch (e.tag) {
            case tag::Make: takeAscii(e, record.make); break;
            case tag::Model: takeAscii(e, record.model); break;
            case tag::Orientation: takeShort(e, record.orientation); break;
            case tag::Software: takeAscii(e, record.software); break;
            case tag::ExifIFD: exifPos = base + e.valueField; break;
            default: break;
        }
        return true;
    });

    if (!r.has(exifPos, 4)) return ExifStatus::Ok;  // IFD0's fields stand alone
    const uint16_t exifCount = *r.u16(exifPos);
    if (!directoryFits(r, exifPos, exifCount)) return ExifStatus::Corrupt;
    (void)tiff::forEachEntry(r, exifPos + 2, exifCount, [&](const tiff::RawEntry& raw) {
        applyExifEntry(parseIFEntry(r, raw, base), record);
        return true;
    });
    return ExifStatus::Ok;
}

}  // namespace

bool endsWithEndMarker(const uint8_t* data, size_t length) {
    const uint8_t eoi[2] = {0xFF, 0xD9};
    return data && length >= 2 && ByteReader(data, length).matches(length - 2, eoi, 2);
}

ExifStatus readJpegStartExif(const uint8_t* data, size_t length, bool endMarker, ExifRecord& record) {
    if (!data || length < 4) return ExifStatus::NoExif;
    const ByteReader jpeg(data, length, ByteOrder::Big);
    const uint8_t soi[2] = {0xFF, 0xD8};
    // Only a whole file is accepted: a truncated JPEG loses its end marker.
    if (!jpeg.matches(0, soi, 2) || !endMarker) return ExifStatus::NotJpeg;
    record = ExifRecord{};

    // A plain byte scan for the first FF E1 pair, not a walk over the markers.
    uint64_t i = 0;
    while (i < uint64_t(length) - 1 && !(jpeg.u8(i) == 0xFF && jpeg.u8(i + 1) == 0xE1)) ++i;
    if (i + 4 > length) return ExifStatus::NoExif;
    const uint16_t segmentLength = jpeg.u16(i + 2).value_or(0);
    if (i + 2 + segmentLength > length || segmentLength < 16) return ExifStatus::Corrupt;

    // The rest of the bytes, not only the segment, bounds every later read.
    return readSegment(*jpeg.sub(i + 4, length - (i + 4)), record);
}
