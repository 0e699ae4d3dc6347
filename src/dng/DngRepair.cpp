#include "dng/DngRepair.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/Compiler.h"
#include "exif/ExposureFix.h"
#include "lens/ApertureMath.h"
#include "lens/LensExif.h"
#include "sensor/DarkFieldFix.h"
#include "tiff/Tags.h"

#if AMBERTIDE_AVX2_VERSIONS
// GCC 12 takes the undefined vectors that its AVX-512 functions start from
// for values used uninitialised; the warning is about its own header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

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

namespace {

// True when table gives every code c the camera's value floor(c x c / 4).
bool holdsSquares(const std::vector<uint16_t>& table) {
    if (table.size() < kCodes) return false;
    for (uint32_t c = 0; c < kCodes; ++c)
        if (table[c] != c * c / 4) return false;
    return true;
}

#if AMBERTIDE_AVX2_VERSIONS
// Eight bytes as eight 32-bit numbers.
AMBERTIDE_TARGET_AVX2 inline __m256i bytesAt(const uint8_t* at) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

// The codes of 32 pixels at once, for the camera's table, as encodeRange
// gives them: the value v = floor(c x c / 4), lowered by the drop; a value
// that did not change keeps its code, one above 16383 gets 255, any other
// the integer part of the square root of 4 x value. The root is taken in
// single precision, which is exact here: 4 x value is then an integer below
// 2^16, so it and a whole root are exact floats, and the root of a number
// that is no square lies further from the next integer than the rounding
// could carry it. Returns the pixels done, a multiple of 32.
AMBERTIDE_TARGET_AVX2 size_t lowerSquareCodes(uint8_t* codes, const uint8_t* roundUps, const int32_t* wholeDrops,
                                              size_t width) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i maxLinear = _mm256_set1_epi32(kMaxLinearValue);
    const __m256i fullCode = _mm256_set1_epi32(255);
    // The packs below leave the four groups' quarters interleaved.
    const __m256i inOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i group[4];
        for (size_t g = 0; g < 4; ++g) {
            const size_t at = x + 8 * g;
            const __m256i code = bytesAt(codes + at);
            const __m256i drop = _mm256_add_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wholeDrops + at)), bytesAt(roundUps + at));
            const __m256i value = _mm256_srli_epi32(_mm256_mullo_epi32(code, code), 2);
            // Not kept below 65536: any value above 16383 gets 255 all the same.
            const __m256i lowered = _mm256_max_epi32(_mm256_sub_epi32(value, drop), zero);
            const __m256i root =
                _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(lowered, 2))));
            const __m256i newCode = _mm256_blendv_epi8(root, fullCode, _mm256_cmpgt_epi32(lowered, maxLinear));
            group[g] = _mm256_blendv_epi8(newCode, code, _mm256_cmpeq_epi32(lowered, value));
        }
        const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(group[0], group[1]),
                                                   _mm256_packus_epi32(group[2], group[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + x), _mm256_permutevar8x32_epi32(packed, inOrder));
    }
    return x;
}

// Sixteen bytes as sixteen 32-bit numbers.
AMBERTIDE_TARGET_AVX512 inline __m512i sixteenBytesAt(const uint8_t* at) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// The same on 16 pixels at once with AVX-512, whose masks take the place of
// the blends and which narrows the codes to bytes itself.
AMBERTIDE_TARGET_AVX512 size_t lowerSquareCodes512(uint8_t* codes, const uint8_t* roundUps,
                                                   const int32_t* wholeDrops, size_t width) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i maxLinear = _mm512_set1_epi32(kMaxLinearValue);
    const __m512i fullCode = _mm512_set1_epi32(255);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512i code = sixteenBytesAt(codes + x);
        const __m512i drop = _mm512_add_epi32(_mm512_loadu_si512(wholeDrops + x), sixteenBytesAt(roundUps + x));
        const __m512i value = _mm512_srli_epi32(_mm512_mullo_epi32(code, code), 2);
        const __m512i lowered = _mm512_max_epi32(_mm512_sub_epi32(value, drop), zero);
        __m512i newCode = _mm512_cvttps_epi32(_mm512_sqrt_ps(_mm512_cvtepi32_ps(_mm512_slli_epi32(lowered, 2))));
        newCode = _mm512_mask_mov_epi32(newCode, _mm512_cmpgt_epi32_mask(lowered, maxLinear), fullCode);
        newCode = _mm512_mask_mov_epi32(newCode, _mm512_cmpeq_epi32_mask(lowered, value), code);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + x), _mm512_cvtepi32_epi8(newCode));
    }
    return x;
}
#endif

}  // namespace

DroppedCodes::DroppedCodes(const std::vector<uint16_t>& table, const std::vector<int32_t>& wholeDrops,
                           core::VectorUnit unit)
    : table_(table), wholeDrops_(wholeDrops) {
    if (holdsSquares(table)) unit_ = core::usableVectorUnit(unit);
    if (unit_ != core::VectorUnit::None) return;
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
    columnTable_.resize(wholeDrops.size());
    for (size_t x = 0; x < wholeDrops.size(); ++x) {
        const auto at = std::lower_bound(drops.begin(), drops.end(), wholeDrops[x]) - drops.begin();
        columnTable_[x] = static_cast<uint32_t>(static_cast<size_t>(at) * kCodes);
    }
}

void DroppedCodes::encodeRow(uint8_t* codes, const uint8_t* roundUps) const {
    if (unit_ == core::VectorUnit::None) {
        lookUpRow(codes, roundUps);
        return;
    }
    const size_t width = wholeDrops_.size();
    size_t done = 0;
#if AMBERTIDE_AVX2_VERSIONS
    done = unit_ == core::VectorUnit::Avx512 ? lowerSquareCodes512(codes, roundUps, wholeDrops_.data(), width)
                                             : lowerSquareCodes(codes, roundUps, wholeDrops_.data(), width);
#endif
    for (size_t x = done; x < width; ++x)
        codes[x] = codeOfCorrected(loweredBy(table_[codes[x]], wholeDrops_[x] + roundUps[x]), codes[x], table_);
}

void DroppedCodes::lookUpRow(uint8_t* codes, const uint8_t* roundUps) const {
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
