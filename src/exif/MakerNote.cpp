#include "exif/MakerNote.h"

#include "io/ByteReader.h"
#include "lens/LensCode.h"
#include "tiff/EntryWalker.h"
#include "tiff/Tags.h"

namespace {

using io::ByteReader;

constexpr uint64_t kCountAt = 8;       // the entry count follows the maker's 8-byte signature
constexpr uint64_t kFirstEntry = 10;
constexpr uint64_t kJpegValueBase = 8; // a JPG note's out-of-line offsets count from this byte
constexpr size_t kCameraNoteMinLength = 94;

// Visits the note's entries in order while visit returns true. False when
// the note has no count or an entry to visit lies past its end.
template <class Visit>
bool forEachNoteEntry(const ByteReader& note, Visit visit) {
    const auto count = note.u16(kCountAt);
    if (!count) return false;
    return tiff::forEachEntry(note, kFirstEntry, *count, visit);
}

// A rational of the value (numerator, then denominator); unchanged when
// the value is shorter than 8 bytes.
void takeRational(const ByteReader& value, Rational& field) {
    const auto num = value.u32(0), den = value.u32(4);
    if (num && den) field = {*num, *den};
}

// The value field of the first entry with the tag, or nothing when the note
// has no such entry inside its bytes. The camera writes its entries in a
// fixed order, but later firmware adds a user profile entry (0x0302) after
// the first, which moves every later one down a place; the entries are
// therefore found by their tag numbers.
std::optional<uint32_t> firstValueField(const ByteReader& note, uint16_t tag) {
    std::optional<uint32_t> field;
    const bool whole = forEachNoteEntry(note, [&](const tiff::RawEntry& entry) {
        if (entry.tag != tag) return true;
        field = entry.valueField;
        return false;
    });
    return whole ? field : std::nullopt;
}

}  // namespace

void readJpegMakerNote(const std::vector<uint8_t>& bytes, ExifRecord& record) {
    const ByteReader note(bytes, io::ByteOrder::Little);
    (void)forEachNoteEntry(note, [&](const tiff::RawEntry& entry) {
        const auto value = tiff::entryValue(note, entry, kJpegValueBase);
        if (!value) return true;
        switch (entry.tag) {
            case tag::leica::SerialNumber:
                if (auto v = value->u32(0)) record.serialNumber = *v;
                break;
            case tag::leica::LensType:
                if (auto b = value->u8(0)) {
                    record.lensCode = lensCodeValue(*b);
                    record.lensCodeBits = lensCodeText(*b);
                }
                break;
            case tag::leica::ExternalBrightnessValue: takeRational(*value, record.mn0311); break;
            case tag::leica::MeasuredLightValue: takeRational(*value, record.mn0312); break;
            case tag::leica::ApproximateFNumber: takeRational(*value, record.mn0313); break;
            case tag::leica::RedLevel: takeRational(*value, record.mn0322); break;
            case tag::leica::GreenLevel: takeRational(*value, record.mn0323); break;
            case tag::leica::BlueLevel: takeRational(*value, record.mn0324); break;
            default: break;
        }
        return true;
    });
}

std::optional<CameraMakerNote> readCameraMakerNote(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < kCameraNoteMinLength) return std::nullopt;
    const ByteReader note(bytes);
    // Each light value: a numerator and a denominator at the offset that
    // the entry's value field holds, counted from the note's first byte.
    auto lightValue = [&note](uint16_t tag) -> std::optional<SRational> {
        const auto at = firstValueField(note, tag);
        if (!at) return std::nullopt;
        const auto num = note.s32(*at), den = note.s32(uint64_t(*at) + 4);
        if (!num || !den) return std::nullopt;
        return SRational{*num, *den};
    };
    const auto serialNumber = firstValueField(note, tag::leica::SerialNumber);
    const auto lensValue = firstValueField(note, tag::leica::LensType);
    const auto mn0311 = lightValue(tag::leica::ExternalBrightnessValue);
    const auto mn0312 = lightValue(tag::leica::MeasuredLightValue);
    const auto mn0313 = lightValue(tag::leica::ApproximateFNumber);
    if (!serialNumber || !lensValue || !mn0311 || !mn0312 || !mn0313) return std::nullopt;
    return CameraMakerNote{*serialNumber, *lensValue, *mn0311, *mn0312, *mn0313};
}
