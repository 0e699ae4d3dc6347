// The EXIF directory of a converted image: the shot's exposure data from the
// JPG, the f-number from the MakerNote's light values and, with the lens fix,
// the lens from the lens database.
#include <cstdint>

#include "dng/DNGlib.h"
#include "input/ReadInputData.h"
#include "lens/ApertureMath.h"
#include "lens/lensdb.h"

namespace {

namespace tag = dngtag;

constexpr uint32_t kFocalLengthDenominator = 1000;
constexpr uint32_t kMaxApertureDenominator = 1000;
constexpr uint16_t kUndefined = tifftype::Undefined;

// The 35 mm equivalent of a focal length on the M8's 1.33 crop sensor. A
// focal length without a denominator has no equivalent: 0.
uint16_t focalLength35mm(const Rational& focal) {
    const auto numerator = static_cast<int32_t>(focal.numerator);
    const auto denominator = static_cast<int32_t>(focal.denominator);
    if (denominator == 0) return 0;
    // Through 64 bits, so that no numerator can overflow the conversion;
    // the 16-bit field keeps the low bits.
    const auto value = static_cast<int64_t>(numerator * 1.33 / denominator + 0.5);
    return static_cast<uint16_t>(value);
}

const lensdb::Lensdbtype* findLens(const lensdb* db, const EXIFInfo& exif, bool lensFix) {
    if (!lensFix || exif.lensCode == 0 || db == nullptr) return nullptr;
    auto it = db->lenses.find(exif.lensCodeBits);
    return it == db->lenses.end() ? nullptr : &it->second;
}

}  // namespace

void DNGlib::fillExifDirectory(bool lensFix) {
    EXIFInfo& exif = inputData->exif;
    TagMap* dir = &exifIfd;

    AddIFDTag(dir, tag::ExposureTime, exif.exposureTime.numerator, exif.exposureTime.denominator);

    const lensdb::Lensdbtype* lens = findLens(lensDb, exif, lensFix);
    const int32_t estimate = fNumberEstimate(static_cast<int32_t>(exif.mn0311.numerator),
                                             static_cast<int32_t>(exif.mn0312.numerator));
    const uint32_t fNumberDenominator = exif.mn0313.denominator;

    // Without the lens: the camera's own estimate and the JPG's values.
    uint32_t fNumber = static_cast<uint32_t>(estimate);
    Rational maxAperture = exif.maxApertureValue;

    if (lens != nullptr) {
        AddIFDTag(dir, tag::LensMake, lens->maker);
        AddIFDTag(dir, tag::LensModel, lens->model);
        if (!lens->serialNo.empty()) AddIFDTag(dir, tag::LensSerialNumber, lens->serialNo);

        exif.focalLength.numerator = static_cast<uint32_t>(focalLengthThousandths(lens->focalLength));
        exif.focalLength.denominator = kFocalLengthDenominator;

        // A lens entry without stops gives no f-number and no widest
        // aperture: the camera's values stand then.
        if (auto stop = nearestApertureStop(lens->apertures, estimate)) fNumber = static_cast<uint32_t>(*stop);
        if (!lens->apertures.empty()) {
            const int32_t widest = lens->apertures.front();
            // Below f/1 the APEX value is negative, which the unsigned
            // rational cannot hold: such a lens is written as f/1 (APEX 0),
            // the nearest value the field can carry.
            maxAperture.numerator = widest < 65536 ? 0 : maxApertureThousandths(widest);
            maxAperture.denominator = kMaxApertureDenominator;
        }
    }

    AddIFDTag(dir, tag::FNumber, fNumber, fNumberDenominator);
    AddIFDTag(dir, tag::MaxApertureValue, maxAperture.numerator, maxAperture.denominator);

    AddIFDTag(dir, tag::ExposureProgram, exif.exposureProgram);
    AddIFDTag(dir, tag::ISOSpeedRatings, exif.isoSpeedRatings);
    AddIFDTag(dir, tag::ExifVersion, exif.exifVersion.data(), kUndefined,
              static_cast<uint32_t>(exif.exifVersion.size()));
    AddIFDTag(dir, tag::DateTimeDigitized, exif.dateTimeDigitized);
    AddIFDTag(dir, tag::ShutterSpeedValue, static_cast<int32_t>(exif.shutterSpeedValue.numerator),
              static_cast<int32_t>(exif.shutterSpeedValue.denominator));
    AddIFDTag(dir, tag::ExposureBiasValue, static_cast<int32_t>(exif.exposureBiasValue.numerator),
              static_cast<int32_t>(exif.exposureBiasValue.denominator));
    AddIFDTag(dir, tag::MeteringMode, exif.meteringMode);
    AddIFDTag(dir, tag::LightSource, exif.lightSource);
    AddIFDTag(dir, tag::Flash, exif.flash);
    AddIFDTag(dir, tag::FocalLength, exif.focalLength.numerator, exif.focalLength.denominator);
    AddIFDTag(dir, tag::MakerNote, exif.makerNote.data(), kUndefined, static_cast<uint32_t>(exif.makerNote.size()));
    const uint8_t fileSource = static_cast<uint8_t>(exif.fileSource);
    AddIFDTag(dir, tag::FileSource, &fileSource, kUndefined, 1);
    const uint8_t sceneType = static_cast<uint8_t>(exif.sceneType);
    AddIFDTag(dir, tag::SceneType, &sceneType, kUndefined, 1);
    AddIFDTag(dir, tag::WhiteBalance, exif.whiteBalance);
    AddIFDTag(dir, tag::DigitalZoomRatio, exif.digitalZoomRatio.numerator, exif.digitalZoomRatio.denominator);

    if (exif.focalLengthIn35mmFilm == 0) exif.focalLengthIn35mmFilm = focalLength35mm(exif.focalLength);
    AddIFDTag(dir, tag::FocalLengthIn35mmFilm, exif.focalLengthIn35mmFilm);
    AddIFDTag(dir, tag::SceneCaptureType, exif.sceneCaptureType);
    AddIFDTag(dir, tag::ImageUniqueID, exif.imageUniqueId);
}
