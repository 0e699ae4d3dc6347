#include "dng/DngRepair.h"

#include <array>
#include <string>

#include "exif/ExposureFix.h"
#include "lens/ApertureMath.h"
#include "lens/LensExif.h"
#include "tiff/Tags.h"

namespace {

constexpr uint16_t kMaxLinearValue = 16383;
const char* const kRepairMarker = "ambertide";

// Square-root codes of all 14-bit values, made once.
std::array<uint8_t, kMaxLinearValue + 1> makeCodeTable() {
    std::array<uint8_t, kMaxLinearValue + 1> codes{};
    uint32_t c = 0;
    for (uint32_t v = 0; v <= kMaxLinearValue; ++v) {
        while ((c + 1) * (c + 1) <= 4 * v) ++c;
        codes[v] = static_cast<uint8_t>(c);
    }
    return codes;
}

// The lens's entries; a lens listed without a focal length leaves both of
// the file's focal lengths, one without stops its MaxApertureValue.
void writeLens(tiff::TiffDirectory& exif, const Lens& lens, int32_t estimate, uint32_t fNumberDenominator) {
    const LensExif values = writeLensEntries(exif, lens, estimate, fNumberDenominator);
    if (values.focalLength) exif.setShort(tag::FocalLengthIn35mmFilm, focalLength35mmOfLens(lens.focalLength));
}

}  // namespace

SampleBuffer lineariseCodes(const CameraDng& image) {
    // Codes above the table's end cannot occur: it holds at least 256 entries.
    SampleBuffer linear(image.codes.size());  // every element is set below
    const uint16_t* table = image.table.data();
    for (size_t i = 0; i < linear.size(); ++i) linear[i] = table[image.codes[i]];
    return linear;
}

namespace {

const std::array<uint8_t, kMaxLinearValue + 1>& codeTable() {
    static const auto codes = makeCodeTable();
    return codes;
}

uint8_t codeOf(uint16_t value, const std::array<uint8_t, kMaxLinearValue + 1>& codes) {
    return value > kMaxLinearValue ? uint8_t(255) : codes[value];
}

}  // namespace

// The camera's table gives code c the value floor(c * c / 4), whose
// square-root code is c - 1 for every odd c, so encoding an unchanged value
// again would merge each odd code into the even one below it, halving the
// levels of the picture at every repair.
void encodeLinear(const SampleBuffer& linear, const std::vector<uint16_t>& table, ByteBuffer& codes) {
    // Plain pointers: a store of a byte could change any vector's bounds as
    // far as the compiler knows, which would reload them for every pixel.
    const auto& toCode = codeTable();
    const uint16_t* linearOf = table.data();
    const uint16_t* values = linear.data();
    uint8_t* out = codes.data();
    const size_t count = codes.size();
    for (size_t i = 0; i < count; ++i) {
        const uint16_t value = values[i];
        if (value != linearOf[out[i]]) out[i] = codeOf(value, toCode);
    }
}

bool hasRepairMarker(const DngTree& tree) {
    return tree.ifd0.text(tag::HostComputer).find(kRepairMarker) != std::string::npos;
}

void addRepairMarker(DngTree& tree) { tree.ifd0.setAscii(tag::HostComputer, kRepairMarker); }

void fixRepairMetadata(DngTree& tree, const CameraMakerNote& makerNote, const LensChoice& lens) {
    tiff::TiffDirectory& exif = tree.exif;
    const int32_t estimate = fNumberEstimate(makerNote.mn0311.numerator, makerNote.mn0312.numerator);
    const auto fNumberDenominator = static_cast<uint32_t>(makerNote.mn0313.denominator);
    if (lens.wanted) {
        // A code the database does not hold leaves the lens entries and the
        // file's own FNumber as they are.
        if (lens.lens != nullptr) writeLens(exif, *lens.lens, estimate, fNumberDenominator);
    } else {
        exif.setRational(tag::FNumber, {static_cast<uint32_t>(estimate), fNumberDenominator});
    }

    tree.ifd0.setShort(tag::MakerNoteSafety, 1);

    // The bias in thirds of a stop, read as SRATIONAL whatever its type. A
    // value with denominator 0 carries no bias at all; it is left as the
    // camera wrote it.
    if (const tiff::TiffEntry* entry = exif.find(tag::ExposureBiasValue)) {
        const auto bias = tiff::decodeSRationals(entry->bytes, entry->count);
        if (!bias.empty() && bias[0].denominator != 0)
            exif.setSRational(tag::ExposureBiasValue,
                              {exposureBiasThirds(bias[0].numerator, bias[0].denominator), 3});
    }

    // Only a time the camera stored imprecisely is rewritten.
    if (const tiff::TiffEntry* entry = exif.find(tag::ExposureTime)) {
        const auto values = tiff::decodeLongs(entry->bytes, 2);
        if (values.size() == 2) {
            const Rational time{values[0], values[1]};
            const Rational corrected = correctedExposureTime(time);
            if (corrected != time) exif.setRational(tag::ExposureTime, corrected);
        }
    }
}
