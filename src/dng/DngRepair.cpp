#include "dng/DngRepair.h"

#include <algorithm>
#include <array>
#include <string>

#include "exif/ExposureFix.h"
#include "lens/ApertureMath.h"
#include "lens/LensExif.h"
#include "sensor/DarkFieldFix.h"
#include "tiff/Tags.h"

namespace {

constexpr uint16_t kMaxLinearValue = 16383;
// The 8-bit codes; the file's table holds a value for each.
constexpr uint32_t kCodes = 256;
const char* const kRepairMarker = "ambertide";

// Square-root codes of all 14-bit values, and one more entry, 255, for
// every value above them; made once.
using CodeTable = std::array<uint8_t, kMaxLinearValue + 2>;
CodeTable makeCodeTable() {
    CodeTable codes{};
    uint32_t c = 0;
    for (uint32_t v = 0; v <= kMaxLinearValue; ++v) {
        while ((c + 1) * (c + 1) <= 4 * v) ++c;
        codes[v] = static_cast<uint8_t>(c);
    }
    codes[kMaxLinearValue + 1] = 255;
    return codes;
}

// The lens's entries; a lens listed without a focal length leaves both of
// the file's focal lengths, one without stops its MaxApertureValue.
void writeLens(DngTree& tree, const Lens& lens, int32_t estimate, uint32_t fNumberDenominator) {
    const LensExif values = writeLensEntries(tree.exif, tree.ifd0, lens, estimate, fNumberDenominator);
    if (values.focalLength) tree.exif.setShort(tag::FocalLengthIn35mmFilm, focalLength35mmOfLens(lens.focalLength));
}

// The shooting time in the EXIF directory, where photo software reads it:
// a file whose EXIF directory lacks it gets IFD0's DateTimeOriginal or,
// without one, IFD0's DateTime, which the camera sets when it takes the
// picture. IFD0 keeps its entries.
void copyDateTimeOriginal(DngTree& tree) {
    if (tree.exif.has(tag::DateTimeOriginal)) return;
    std::string taken = tree.ifd0.text(tag::DateTimeOriginal);
    if (taken.empty()) taken = tree.ifd0.text(tag::DateTime);
    if (!taken.empty()) tree.exif.setAscii(tag::DateTimeOriginal, taken);
}

}  // namespace

void lineariseRange(const CameraDng& image, uint16_t* linear, size_t begin, size_t end) {
    // Codes above the table's end cannot occur: it holds at least 256 entries.
    const uint16_t* table = image.table.data();
    const uint8_t* codes = image.codes.data();
    for (size_t i = begin; i < end; ++i) linear[i] = table[codes[i]];
}

namespace {

const CodeTable& codeTable() {
    static const CodeTable codes = makeCodeTable();
    return codes;
}

uint8_t codeOf(uint16_t value, const CodeTable& codes) {
    return codes[std::min<uint16_t>(value, kMaxLinearValue + 1)];
}

// Without a branch: after the dark field most pixels change, and which ones
// cannot be foreseen.
uint8_t correctedCode(uint16_t value, uint8_t cameraCode, const uint16_t* linearOf, const CodeTable& toCode) {
    const uint8_t newCode = codeOf(value, toCode);
    return value == linearOf[cameraCode] ? cameraCode : newCode;
}

}  // namespace

uint8_t codeOfCorrected(uint16_t value, uint8_t cameraCode, const std::vector<uint16_t>& table) {
    return correctedCode(value, cameraCode, table.data(), codeTable());
}

DroppedCodes::DroppedCodes(const std::vector<uint16_t>& table, const std::vector<int32_t>& wholeDrops)
    : columnTable_(wholeDrops.size()) {
    std::vector<int32_t> drops;
    drops.reserve(2 * wholeDrops.size());
    for (int32_t whole : wholeDrops) {
        drops.push_back(whole);
        drops.push_back(whole + 1);
    }
    std::sort(drops.begin(), drops.end());
    drops.erase(std::unique(drops.begin(), drops.end()), drops.end());
    tables_.resize(drops.size() * kCodes);
    for (size_t i = 0; i < drops.size(); ++i)
        for (uint32_t code = 0; code < kCodes; ++code) {
            const uint16_t value = table[code];
            tables_[i * kCodes + code] =
                codeOfCorrected(loweredBy(value, drops[i]), static_cast<uint8_t>(code), table);
        }
    for (size_t x = 0; x < wholeDrops.size(); ++x) {
        const auto at = std::lower_bound(drops.begin(), drops.end(), wholeDrops[x]) - drops.begin();
        columnTable_[x] = static_cast<uint32_t>(static_cast<size_t>(at) * kCodes);
    }
}

void DroppedCodes::encodeRow(uint8_t* codes, const uint8_t* roundUps) const {
    const uint8_t* tables = tables_.data();
    const uint32_t* columnTable = columnTable_.data();
    const size_t width = columnTable_.size();
    for (size_t x = 0; x < width; ++x)
        codes[x] = tables[columnTable[x] + uint32_t(roundUps[x]) * kCodes + codes[x]];
}

// The camera's table gives code c the value floor(c * c / 4), whose
// square-root code is c - 1 for every odd c, so encoding an unchanged value
// again would merge each odd code into the even one below it, halving the
// levels of the picture at every repair.
void encodeRange(const uint16_t* linear, const std::vector<uint16_t>& table, ByteBuffer& codes, size_t begin,
                 size_t end) {
    // Plain pointers: a store of a byte could change any vector's bounds as
    // far as the compiler knows, which would reload them for every pixel.
    const CodeTable& toCode = codeTable();
    const uint16_t* linearOf = table.data();
    uint8_t* out = codes.data();
    for (size_t i = begin; i < end; ++i) out[i] = correctedCode(linear[i], out[i], linearOf, toCode);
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
        if (lens.lens != nullptr) writeLens(tree, *lens.lens, estimate, fNumberDenominator);
    } else {
        exif.setRational(tag::FNumber, {static_cast<uint32_t>(estimate), fNumberDenominator});
    }

    tree.ifd0.setShort(tag::MakerNoteSafety, 1);
    copyDateTimeOriginal(tree);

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
