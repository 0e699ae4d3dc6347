// The metadata fixes of a camera DNG under repair: the lens from the lens
// database (or the camera's own f-number estimate), MakerNoteSafety, the
// exposure bias in thirds of a stop and the exact short exposure times.
#include <cmath>
#include <cstdio>

#include "cli/ErrorHandler.h"
#include "dng/DNGlib.h"
#include "exif/ExposureFix.h"
#include "lens/ApertureMath.h"
#include "lens/LensCode.h"
#include "lens/lensdb.h"

namespace {

// FocalLengthIn35mmFilm of a lens: the M8's crop factor 1.33, rounded half
// up, low 16 bits. A focal length no lens has (not finite, or beyond any
// integer) gives 0, "unknown" in EXIF.
uint16_t focalLengthIn35mm(double focalLengthMm) {
    const double v = focalLengthMm * 1.33 + 0.5;
    if (!(v > -9.0e18 && v < 9.0e18)) return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(v));
}

// The lens entry for a lens code text, or null.
const lensdb::Lensdbtype* findLens(const lensdb* db, const std::string& codeText) {
    if (!db) return nullptr;
    const auto it = db->lenses.find(codeText);
    return it == db->lenses.end() ? nullptr : &it->second;
}

}  // namespace

int DNGlib::fixDNGMetadata(const MakerNoteStruct& makerNote, bool lensFix, const std::string& lensOverride) {
    uint32_t lensValue = makerNote.lensValue;
    std::string codeText = lensCodeText(lensValue);
    if (lensFix && lensValue == 0) {
        if (lensOverride.empty()) {
            ErrorHandler errors;
            errors.PrintError(err::LensNotDetected);
        } else {
            codeText = lensOverride;
            lensValue = 1;
        }
    }

    const int32_t estimate = fNumberEstimate(makerNote.mn0311.first, makerNote.mn0312.first);
    const auto fNumberDenominator = static_cast<uint32_t>(makerNote.mn0313.second);
    if (lensFix && lensValue != 0) {
        // A code the database does not hold leaves the lens entries and the
        // file's own FNumber as they are.
        if (const lensdb::Lensdbtype* lens = findLens(lensDb, codeText)) {
            AddIFDTag(&exifIfd, dngtag::LensMake, lens->maker);
            AddIFDTag(&exifIfd, dngtag::LensModel, lens->model);
            if (!lens->serialNo.empty()) AddIFDTag(&exifIfd, dngtag::LensSerialNumber, lens->serialNo);
            AddIFDTag(&exifIfd, dngtag::FocalLength,
                      static_cast<uint32_t>(focalLengthThousandths(lens->focalLength)), uint32_t(1000));
            AddIFDTag(&exifIfd, dngtag::FocalLengthIn35mmFilm, focalLengthIn35mm(lens->focalLength));
            // A lens listed without stops: the camera's estimate stands and
            // the file keeps its MaxApertureValue.
            const auto stop = nearestApertureStop(lens->apertures, estimate);
            AddIFDTag(&exifIfd, dngtag::FNumber, static_cast<uint32_t>(stop.value_or(estimate)),
                      fNumberDenominator);
            // Below f/1 the APEX value is negative, which the unsigned
            // MaxApertureValue cannot hold: such a lens is written as f/1
            // (APEX 0), the nearest value the field carries, as in a
            // converted file.
            if (!lens->apertures.empty()) {
                const int32_t widest = lens->apertures.front();
                AddIFDTag(&exifIfd, dngtag::MaxApertureValue, widest < 65536 ? 0u : maxApertureThousandths(widest),
                          uint32_t(1000));
            }
        }
    } else {
        AddIFDTag(&exifIfd, dngtag::FNumber, static_cast<uint32_t>(estimate), fNumberDenominator);
    }

    AddIFDTag(&ifd0, dngtag::MakerNoteSafety, uint16_t(1));

    // The bias in thirds of a stop. A value with denominator 0 carries no
    // bias at all; it is left as the camera wrote it.
    if (auto it = exifIfd.find(dngtag::ExposureBiasValue); it != exifIfd.end()) {
        const auto bias = ParseSRational(it->second.data, it->second.count);
        if (!bias.empty() && bias[0].second != 0)
            AddIFDTag(&exifIfd, dngtag::ExposureBiasValue, exposureBiasThirds(bias[0].first, bias[0].second),
                      int32_t(3));
    }

    // Only a time the camera stored imprecisely is rewritten; every other
    // entry stays exactly as read.
    if (auto it = exifIfd.find(dngtag::ExposureTime); it != exifIfd.end()) {
        const auto values = ParseLong(it->second.data, 2);
        if (values.size() == 2) {
            const Rational time{values[0], values[1]};
            const Rational corrected = correctedExposureTime(time);
            if (corrected.numerator != time.numerator || corrected.denominator != time.denominator)
                AddIFDTag(&exifIfd, dngtag::ExposureTime, corrected.numerator, corrected.denominator);
        }
    }
    return 0;
}
