// The DNG directories of a converted RAW+JPEG pair: the raw colour filter
// array image (in IFD0, or in a SubIFD behind a 320 x 240 RGB preview), its
// colour description and the camera's metadata.
#include "dng/DngBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/M8Geometry.h"
#include "dng/JpegPreviewDirectory.h"
#include "input/RawImageReader.h"
#include "lens/ApertureMath.h"
#include "lens/LensExif.h"
#include "sensor/IsoGain.h"
#include "tiff/Tags.h"

namespace {

using tiff::TiffDirectory;

constexpr uint32_t kPreviewWidth = m8::kPreviewWidth;
constexpr uint32_t kPreviewHeight = m8::kPreviewHeight;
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

    [[nodiscard]] std::vector<SRational> fractions() const {
        std::vector<SRational> values;
        for (int i = 0; i < 9; ++i) values.push_back({num[i], den[i]});
        return values;
    }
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
const std::vector<uint8_t> kCfaPattern{0, 1, 1, 2};
const std::vector<uint16_t> kCfaRepeat{2, 2};
const std::vector<uint16_t> kCropOrigin{2, 2};

// The raw image's own entries, in IFD0 without a preview or in the SubIFD
// with one.
void addRawImage(TiffDirectory& dir, uint32_t width, uint32_t height, uint32_t whiteLevel) {
    dir.setLong(tag::NewSubFileType, 0);
    dir.setLong(tag::ImageWidth, width);
    dir.setLong(tag::ImageLength, height);
    dir.setShort(tag::BitsPerSample, 16);
    dir.setShort(tag::PhotometricInterpretation, 32803);  // colour filter array
    dir.setShort(tag::SamplesPerPixel, 1);
    dir.setLong(tag::RowsPerStrip, height);
    dir.setLong(tag::StripByteCounts, width * height * 2);
    dir.setRational(tag::XResolution, {300, 1});
    dir.setRational(tag::YResolution, {300, 1});
    dir.setShorts(tag::CFARepeatPatternDim, kCfaRepeat);
    dir.setBytes(tag::CFAPattern, kCfaPattern);
    dir.setLong(tag::WhiteLevel, whiteLevel);
    dir.setShorts(tag::DefaultCropOrigin, kCropOrigin);
    dir.setShorts(tag::DefaultCropSize, {uint16_t(width - 4), uint16_t(height - 4)});
    dir.setLong(tag::BayerGreenSplit, 500);
    dir.setRational(tag::AntiAliasStrength, {0, 1});
}

// The black level at the shot's ISO: the camera's raw values grow with the
// analogue gain, its dark level too.
void addBlackLevel(TiffDirectory& dir, uint16_t level, uint16_t iso) {
    const auto scaled = static_cast<uint16_t>(uint32_t(level) * uint32_t(isoGainFactor(iso)));
    dir.setShort(tag::BlackLevel, scaled);
    dir.setShorts(tag::BlackLevelRepeatDim, {1, 1});
}

// IFD0's uncompressed 8-bit RGB preview of width x height: the grey one of
// the RAW file or the colour thumbnail of the camera's JPEG.
void addPreviewImage(TiffDirectory& ifd0, uint32_t width, uint32_t height) {
    ifd0.setLong(tag::NewSubFileType, 1);  // reduced-resolution image
    ifd0.setLong(tag::ImageWidth, width);
    ifd0.setLong(tag::ImageLength, height);
    ifd0.setShorts(tag::BitsPerSample, {8, 8, 8});
    ifd0.setShort(tag::PhotometricInterpretation, 2);  // RGB
    ifd0.setShort(tag::SamplesPerPixel, 3);
    ifd0.setLong(tag::RowsPerStrip, height);
    ifd0.setLong(tag::StripByteCounts, width * height * 3);
    ifd0.setRational(tag::XResolution, {72, 1});
    ifd0.setRational(tag::YResolution, {72, 1});
    ifd0.setLong(tag::SubIFDs, 0);  // set by the layout
}

// Entries of IFD0 in both shapes.
void addCameraDescription(TiffDirectory& ifd0, const ExifRecord& exif, bool altCalibration) {
    ifd0.setShort(tag::Compression, 1);
    ifd0.setAscii(tag::Make, exif.make);
    ifd0.setAscii(tag::Model, altCalibration ? "M8RAW Digital Camera" : "M8 Digital Camera");
    ifd0.setLong(tag::StripOffsets, 0);  // set by the layout
    ifd0.setShort(tag::Orientation, exif.orientation);
    ifd0.setShort(tag::PlanarConfiguration, 1);
    ifd0.setShort(tag::ResolutionUnit, 2);  // inch
    ifd0.setAscii(tag::Software, exif.software);
    ifd0.setAscii(tag::Artist, "");
    ifd0.setAscii(tag::Copyright, "");
    ifd0.setLong(tag::ExifIFD, 0);  // set by the layout
    ifd0.setShort(tag::SelfTimerMode, 0);
    ifd0.setAscii(tag::DateTimeOriginal, exif.dateTimeOriginal);
    ifd0.setRational(tag::FocalPlaneXResolution, {3729, 1});
    ifd0.setRational(tag::FocalPlaneYResolution, {3764, 1});
    ifd0.setShort(tag::FocalPlaneResolutionUnit, 2);
    ifd0.setBytes(tag::TIFFEPStandardID, {0, 0, 0, 1});
    ifd0.setBytes(tag::DNGVersion, {1, 4, 0, 0});
    ifd0.setAscii(tag::UniqueCameraModel, exif.model);
    const Matrix& m1 = altCalibration ? kColorMatrix1Alt : kColorMatrix1;
    const Matrix& m2 = altCalibration ? kColorMatrix2Alt : kColorMatrix2;
    ifd0.setSRationals(tag::ColorMatrix1, m1.fractions());
    ifd0.setSRationals(tag::ColorMatrix2, m2.fractions());
    ifd0.setSRationals(tag::CameraCalibration1, kIdentity.fractions());
    ifd0.setSRationals(tag::CameraCalibration2, kIdentity.fractions());
    ifd0.setRationals(tag::AsShotNeutral, {exif.mn0322, exif.mn0323, exif.mn0324});
    ifd0.setRational(tag::BaselineNoise, {1, 1});
    ifd0.setRational(tag::BaselineSharpness, {1, 1});
    char serial[16];
    std::snprintf(serial, sizeof serial, "%d", static_cast<int>(exif.serialNumber));
    ifd0.setAscii(tag::CameraSerialNumber, serial);
    ifd0.setShort(tag::MakerNoteSafety, 1);          // safe
    ifd0.setShort(tag::CalibrationIlluminant1, 17);  // standard light A
    ifd0.setShort(tag::CalibrationIlluminant2, 21);  // D65
}

SRational asSigned(const Rational& r) {
    return {static_cast<int32_t>(r.numerator), static_cast<int32_t>(r.denominator)};
}

// The EXIF directory: the shot's exposure data from the JPG, the f-number
// from the MakerNote's light values and, with a lens, the lens's data (whose
// LensInfo goes into ifd0).
TiffDirectory exifDirectory(const ExifRecord& exif, const Lens* lens, TiffDirectory& ifd0) {
    TiffDirectory dir;
    dir.setRational(tag::ExposureTime, exif.exposureTime);

    const int32_t estimate = fNumberEstimate(static_cast<int32_t>(exif.mn0311.numerator),
                                             static_cast<int32_t>(exif.mn0312.numerator));
    // Without the lens: the camera's own estimate and the JPG's values; the
    // lens's entries replace them where the database gives values.
    dir.setRational(tag::FNumber, {static_cast<uint32_t>(estimate), exif.mn0313.denominator});
    dir.setRational(tag::MaxApertureValue, exif.maxApertureValue);
    dir.setRational(tag::FocalLength, exif.focalLength);
    Rational focalLength = exif.focalLength;
    if (lens != nullptr) {
        const LensExif values = writeLensEntries(dir, ifd0, *lens, estimate, exif.mn0313.denominator);
        focalLength = values.focalLength.value_or(focalLength);
    }

    dir.setShort(tag::ExposureProgram, exif.exposureProgram);
    dir.setShort(tag::ISOSpeedRatings, exif.isoSpeedRatings);
    dir.setRaw(tag::ExifVersion, tiff::typeCode(tiff::FieldType::Undefined), exif.exifVersion);
    // Also in IFD0, where TIFF/EP puts it; photo software reads it here. A
    // JPG without a shooting time gives none: EXIF has no empty date.
    if (!exif.dateTimeOriginal.empty()) dir.setAscii(tag::DateTimeOriginal, exif.dateTimeOriginal);
    dir.setAscii(tag::DateTimeDigitized, exif.dateTimeDigitized);
    dir.setSRational(tag::ShutterSpeedValue, asSigned(exif.shutterSpeedValue));
    dir.setSRational(tag::ExposureBiasValue, asSigned(exif.exposureBiasValue));
    dir.setShort(tag::MeteringMode, exif.meteringMode);
    dir.setShort(tag::LightSource, exif.lightSource);
    dir.setShort(tag::Flash, exif.flash);
    dir.setRaw(tag::MakerNote, tiff::typeCode(tiff::FieldType::Undefined), exif.makerNote);
    dir.setRaw(tag::FileSource, tiff::typeCode(tiff::FieldType::Undefined), {static_cast<uint8_t>(exif.fileSource)});
    dir.setRaw(tag::SceneType, tiff::typeCode(tiff::FieldType::Undefined), {static_cast<uint8_t>(exif.sceneType)});
    dir.setShort(tag::WhiteBalance, exif.whiteBalance);
    dir.setRational(tag::DigitalZoomRatio, exif.digitalZoomRatio);
    const uint16_t focal35 =
        exif.focalLengthIn35mmFilm != 0 ? exif.focalLengthIn35mmFilm : focalLength35mm(focalLength);
    dir.setShort(tag::FocalLengthIn35mmFilm, focal35);
    dir.setShort(tag::SceneCaptureType, exif.sceneCaptureType);
    dir.setAscii(tag::ImageUniqueID, exif.imageUniqueId);
    return dir;
}

// The raw image's block: the samples at hand, or the rows of its stream.
ImageData rawImageData(const RawImage& image) {
    const size_t width = size_t(image.width);
    const size_t height = size_t(image.height);
    if (image.stream) {
        const std::shared_ptr<RawImageStream> stream = image.stream;
        StreamedStrip strip{width, height, size_t(stream->rowsPerBlock()), {}, true};
        strip.rows = [stream](size_t first, size_t count) { return stream->rows(int(first), int(count)); };
        return strip;
    }
    return StripData{image.samples.data(), 2 * image.samples.size(), 2 * width * height, true, true};
}

}  // namespace

DngTree buildDngTree(const ImageRecord& record, const DngBuildOptions& options) {
    const ExifRecord& exif = record.exif;
    const auto width = static_cast<uint32_t>(record.image.width);
    const auto height = static_cast<uint32_t>(record.image.height);
    const RawImage& image = record.image;
    const ImageData raw = rawImageData(image);
    // A preview of either kind goes into IFD0, the raw image then into a SubIFD.
    const bool previewInIfd0 = options.preview || options.colourPreview != nullptr;
    DngTree tree;
    if (!previewInIfd0) {
        addRawImage(tree.ifd0, width, height, kWhiteLevelRawInIfd0);
        if (options.blackLevel) addBlackLevel(tree.ifd0, *options.blackLevel, exif.isoSpeedRatings);
        tree.ifd0.data = raw;
    } else if (options.colourPreview != nullptr) {
        const codec::RgbImage& thumbnail = options.colourPreview->thumbnail;
        addPreviewImage(tree.ifd0, thumbnail.width, thumbnail.height);
        setColourThumbnail(tree.ifd0, thumbnail);
    } else {
        addPreviewImage(tree.ifd0, kPreviewWidth, kPreviewHeight);
        tree.ifd0.data = StripData{image.preview.data(), image.preview.size(), m8::kPreviewBytes, false, false};
    }
    addCameraDescription(tree.ifd0, exif, options.altCalibration);
    if (previewInIfd0) {
        ImageDirectory& sub = tree.subIfds.emplace_back();
        sub.data = raw;
        addRawImage(sub, width, height, kWhiteLevelRawInSubIfd);
        sub.setShort(tag::Compression, 1);
        sub.setLong(tag::StripOffsets, 0);  // set by the layout
        sub.setShort(tag::PlanarConfiguration, 1);
        sub.setShort(tag::ResolutionUnit, 2);
        if (options.blackLevel) addBlackLevel(sub, *options.blackLevel, exif.isoSpeedRatings);
    }
    if (options.colourPreview != nullptr) addJpegPreview(tree, *options.colourPreview, exif.dateTimeOriginal);
    tree.exif = exifDirectory(exif, options.lens, tree.ifd0);
    return tree;
}

