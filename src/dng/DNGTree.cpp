// The DNG directories of a converted RAW+JPEG pair: the raw colour filter
// array image (in IFD0, or in a SubIFD behind a 320 x 240 RGB preview), its
// colour description and the camera's metadata.
#include <cstdio>

#include "dng/DNGlib.h"
#include "input/ReadInputData.h"
#include "sensor/IsoGain.h"

namespace {

namespace tag = dngtag;

constexpr uint32_t kPreviewWidth = 320;
constexpr uint32_t kPreviewHeight = 240;
// The white level differs between the two shapes; files written before
// carry exactly these values, so they stay as they are.
constexpr uint32_t kWhiteLevelRawInIfd0 = 16383;
constexpr uint32_t kWhiteLevelRawInSubIfd = 16384;

// The M8's colour matrices (XYZ to camera) for standard light A and D65, as
// nine fractions in row order. The alternative set goes with the
// "M8RAW Digital Camera" model name. They are written exactly as listed.
struct Matrix {
    int32_t num[9];
    int32_t den[9];
};
constexpr Matrix kColorMatrix1{{625, -110, 16, -138, 761, 112, -150, 229, 179},
                               {597, 207, 125, 319, 625, 463, 1693, 926, 250}};
constexpr Matrix kColorMatrix1Alt{{107, -335, -2, -53, 34, 73, -37, 144, 449},
                                  {125, 1647, 303, 125, 25, 250, 500, 583, 500}};
constexpr Matrix kColorMatrix2{{307, -439, -14, -293, 2345, 187, -97, 115, 544},
                               {400, 2000, 459, 500, 1661, 1007, 400, 287, 827}};
constexpr Matrix kColorMatrix2Alt{{313, -59, -29, -210, 229, 193, -72, 59, 621},
                                  {500, 579, 617, 563, 200, 1000, 511, 200, 1000}};
constexpr Matrix kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1}};

// Red and green in the first row, green and blue in the second.
constexpr uint8_t kCfaPattern[4] = {0, 1, 1, 2};
constexpr uint16_t kCfaRepeat[2] = {2, 2};
constexpr uint16_t kCropOrigin[2] = {2, 2};

}  // namespace

int DNGlib::createDNGTree(bool preview, bool blackLevelSet, unsigned short blackLevel, bool verboseOutput,
                          bool altCalibration, bool lensFix) {
    ifd0.clear();
    subIfd.clear();
    exifIfd.clear();
    withPreview = preview;
    verbose = verboseOutput;
    if (inputData == nullptr) return 0;  // nothing to describe

    const ReadInputData& in = *inputData;
    const EXIFInfo& exif = in.exif;
    const auto width = static_cast<uint32_t>(in.width);
    const auto height = static_cast<uint32_t>(in.height);

    // The raw image's own entries, in IFD0 without a preview (table of the
    // raw image) or in the SubIFD with one.
    auto addRawImage = [&](TagMap* dir, uint32_t whiteLevel) {
        AddIFDTag(dir, tag::NewSubFileType, uint32_t{0});
        AddIFDTag(dir, tag::ImageWidth, width);
        AddIFDTag(dir, tag::ImageLength, height);
        AddIFDTag(dir, tag::BitsPerSample, uint16_t{16});
        AddIFDTag(dir, tag::PhotometricInterpretation, uint16_t{32803});  // colour filter array
        AddIFDTag(dir, tag::SamplesPerPixel, uint16_t{1});
        AddIFDTag(dir, tag::RowsPerStrip, height);
        AddIFDTag(dir, tag::StripByteCounts, width * height * 2);
        AddIFDTag(dir, tag::XResolution, uint32_t{300}, uint32_t{1});
        AddIFDTag(dir, tag::YResolution, uint32_t{300}, uint32_t{1});
        AddIFDTag(dir, tag::CFARepeatPatternDim, kCfaRepeat, 2);
        AddIFDTag(dir, tag::CFAPattern, kCfaPattern, 4);
        AddIFDTag(dir, tag::WhiteLevel, whiteLevel);
        AddIFDTag(dir, tag::DefaultCropOrigin, kCropOrigin, 2);
        const uint16_t cropSize[2] = {uint16_t(width - 4), uint16_t(height - 4)};
        AddIFDTag(dir, tag::DefaultCropSize, cropSize, 2);
        AddIFDTag(dir, tag::BayerGreenSplit, uint32_t{500});
        AddIFDTag(dir, tag::AntiAliasStrength, uint32_t{0}, uint32_t{1});
    };

    if (!withPreview) {
        addRawImage(&ifd0, kWhiteLevelRawInIfd0);
        if (blackLevelSet) setBlackLevel(&ifd0, blackLevel);
    } else {
        AddIFDTag(&ifd0, tag::NewSubFileType, uint32_t{1});  // reduced-resolution image
        AddIFDTag(&ifd0, tag::ImageWidth, kPreviewWidth);
        AddIFDTag(&ifd0, tag::ImageLength, kPreviewHeight);
        const uint16_t bits[3] = {8, 8, 8};
        AddIFDTag(&ifd0, tag::BitsPerSample, bits, 3);
        AddIFDTag(&ifd0, tag::PhotometricInterpretation, uint16_t{2});  // RGB
        AddIFDTag(&ifd0, tag::SamplesPerPixel, uint16_t{3});
        AddIFDTag(&ifd0, tag::RowsPerStrip, kPreviewHeight);
        AddIFDTag(&ifd0, tag::StripByteCounts, kPreviewBytes);
        AddIFDTag(&ifd0, tag::XResolution, uint32_t{72}, uint32_t{1});
        AddIFDTag(&ifd0, tag::YResolution, uint32_t{72}, uint32_t{1});
        AddIFDTag(&ifd0, tag::SubIFDs, uint32_t{0});  // set by the layout
    }

    // Entries of IFD0 in both shapes.
    AddIFDTag(&ifd0, tag::Compression, uint16_t{1});
    AddIFDTag(&ifd0, tag::Make, exif.make);
    AddIFDTag(&ifd0, tag::Model, std::string(altCalibration ? "M8RAW Digital Camera" : "M8 Digital Camera"));
    AddIFDTag(&ifd0, tag::StripOffsets, uint32_t{0});  // set by the layout
    AddIFDTag(&ifd0, tag::Orientation, exif.orientation);
    AddIFDTag(&ifd0, tag::PlanarConfiguration, uint16_t{1});
    AddIFDTag(&ifd0, tag::ResolutionUnit, uint16_t{2});  // inch
    AddIFDTag(&ifd0, tag::Software, exif.software);
    AddIFDTag(&ifd0, tag::Artist, std::string());
    AddIFDTag(&ifd0, tag::Copyright, std::string());
    AddIFDTag(&ifd0, tag::ExifIFD, uint32_t{0});  // set by the layout
    AddIFDTag(&ifd0, tag::SelfTimerMode, uint16_t{0});
    AddIFDTag(&ifd0, tag::DateTimeOriginal, exif.dateTimeOriginal);
    AddIFDTag(&ifd0, tag::FocalPlaneXResolution, uint32_t{3729}, uint32_t{1});
    AddIFDTag(&ifd0, tag::FocalPlaneYResolution, uint32_t{3764}, uint32_t{1});
    AddIFDTag(&ifd0, tag::FocalPlaneResolutionUnit, uint16_t{2});
    const uint8_t tiffEpVersion[4] = {0, 0, 0, 1};
    AddIFDTag(&ifd0, tag::TIFFEPStandardID, tiffEpVersion, 4);
    const uint8_t dngVersion[4] = {1, 4, 0, 0};
    AddIFDTag(&ifd0, tag::DNGVersion, dngVersion, 4);
    AddIFDTag(&ifd0, tag::UniqueCameraModel, exif.model);
    const Matrix& m1 = altCalibration ? kColorMatrix1Alt : kColorMatrix1;
    const Matrix& m2 = altCalibration ? kColorMatrix2Alt : kColorMatrix2;
    AddIFDTag(&ifd0, tag::ColorMatrix1, m1.num, m1.den, 9);
    AddIFDTag(&ifd0, tag::ColorMatrix2, m2.num, m2.den, 9);
    AddIFDTag(&ifd0, tag::CameraCalibration1, kIdentity.num, kIdentity.den, 9);
    AddIFDTag(&ifd0, tag::CameraCalibration2, kIdentity.num, kIdentity.den, 9);
    const uint32_t neutralNum[3] = {exif.mn0322.numerator, exif.mn0323.numerator, exif.mn0324.numerator};
    const uint32_t neutralDen[3] = {exif.mn0322.denominator, exif.mn0323.denominator, exif.mn0324.denominator};
    AddIFDTag(&ifd0, tag::AsShotNeutral, neutralNum, neutralDen, 3);
    AddIFDTag(&ifd0, tag::BaselineNoise, uint32_t{1}, uint32_t{1});
    AddIFDTag(&ifd0, tag::BaselineSharpness, uint32_t{1}, uint32_t{1});
    char serial[16];
    std::snprintf(serial, sizeof serial, "%d", static_cast<int>(exif.serialNumber));
    AddIFDTag(&ifd0, tag::CameraSerialNumber, std::string(serial));
    AddIFDTag(&ifd0, tag::MakerNoteSafety, uint16_t{1});          // safe
    AddIFDTag(&ifd0, tag::CalibrationIlluminant1, uint16_t{17});  // standard light A
    AddIFDTag(&ifd0, tag::CalibrationIlluminant2, uint16_t{21});  // D65

    if (withPreview) {
        addRawImage(&subIfd, kWhiteLevelRawInSubIfd);
        AddIFDTag(&subIfd, tag::Compression, uint16_t{1});
        AddIFDTag(&subIfd, tag::StripOffsets, uint32_t{0});  // set by the layout
        AddIFDTag(&subIfd, tag::PlanarConfiguration, uint16_t{1});
        AddIFDTag(&subIfd, tag::ResolutionUnit, uint16_t{2});
        if (blackLevelSet) setBlackLevel(&subIfd, blackLevel);
    }

    fillExifDirectory(lensFix);
    return 0;
}

int DNGlib::setBlackLevel(TagMap* dir, uint16_t level) {
    if (verbose) std::printf("Calculating blacklevel...");
    // The camera's raw values grow with the analogue gain, its dark level too.
    const uint16_t iso = inputData != nullptr ? inputData->exif.isoSpeedRatings : 0;
    const auto scaled = static_cast<uint16_t>(uint32_t(level) * uint32_t(isoGainFactor(iso)));
    if (verbose) std::printf("Done!\n");
    AddIFDTag(dir, dngtag::BlackLevel, scaled);
    const uint16_t repeat[2] = {1, 1};
    AddIFDTag(dir, dngtag::BlackLevelRepeatDim, repeat, 2);
    return 0;
}
