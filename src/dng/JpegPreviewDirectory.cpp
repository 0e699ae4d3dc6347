#include "dng/JpegPreviewDirectory.h"

#include <cctype>
#include <string_view>

#include "dng/DngVersion.h"
#include "tiff/Tags.h"

#ifndef AMBERTIDE_VERSION
#error "AMBERTIDE_VERSION comes from the project version of the build"
#endif

namespace {

constexpr uint16_t kYCbCr = 6;
constexpr uint16_t kRgb = 2;
constexpr uint32_t kPreviewColorSpaceSrgb = 2;

// The pictures this program renders name it, as the DNG format asks of a
// preview's maker. No time of rendering is written for them: the true one
// would make two conversions of one pair differ, and any other would not
// be true.
void nameThisProgram(tiff::TiffDirectory& dir) {
    dir.setAscii(tag::PreviewApplicationName, "ambertide");
    dir.setAscii(tag::PreviewApplicationVersion, AMBERTIDE_VERSION);
}

ImageDirectory& addJpegDirectory(DngTree& tree, uint32_t width, uint32_t height, uint16_t subsampleH,
                                 uint16_t subsampleV, const std::vector<uint8_t>& stream) {
    ImageDirectory& dir = tree.subIfds.emplace_back();
    dir.setLong(tag::NewSubFileType, 1);  // reduced-resolution image
    dir.setLong(tag::ImageWidth, width);
    dir.setLong(tag::ImageLength, height);
    dir.setShorts(tag::BitsPerSample, {8, 8, 8});
    dir.setShort(tag::Compression, 7);  // JPEG
    dir.setShort(tag::PhotometricInterpretation, kYCbCr);
    dir.setShort(tag::SamplesPerPixel, 3);
    dir.setLong(tag::RowsPerStrip, height);
    dir.setShort(tag::PlanarConfiguration, 1);
    dir.setShorts(tag::YCbCrSubSampling, {subsampleH, subsampleV});
    dir.setLong(tag::PreviewColorSpace, kPreviewColorSpaceSrgb);
    dir.data = JpegStream{stream.data(), stream.size()};
    return dir;
}

}  // namespace

std::string previewDateTime(const std::string& exifTime) {
    // "YYYY:MM:DD HH:MM:SS": digits but at the separators.
    static constexpr char kForm[] = "dddd:dd:dd dd:dd:dd";
    // The text without the terminating zeros an EXIF field carries.
    const std::string_view text(exifTime.c_str());
    if (text.size() != sizeof kForm - 1) return {};
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return {};
    }
    std::string iso(text);
    iso[4] = iso[7] = '-';
    iso[10] = 'T';
    return iso;
}

void addJpegPreview(DngTree& tree, const JpegPreview& preview, const std::string& shotTime) {
    const MadeJpeg& medium = preview.medium;
    // The medium preview first: readers that name the previews by their
    // place (exiftool) call the first one after the raw image the preview
    // and the second the full-size picture; those that choose by size do
    // not care.
    if (!medium.stream.empty())
        nameThisProgram(addJpegDirectory(tree, medium.width, medium.height, 2, 2, medium.stream));
    ImageDirectory& camera =
        addJpegDirectory(tree, preview.width, preview.height, preview.subsampleH, preview.subsampleV, preview.stream);
    // The camera rendered its picture when it took it.
    if (const std::string when = previewDateTime(shotTime); !when.empty())
        camera.setAscii(tag::PreviewDateTime, when);
    // PreviewColorSpace and the application's name are DNG 1.2's.
    raiseDngVersions(tree.ifd0, {1, 2, 0, 0}, {1, 0, 0, 0});
}

void addRepairPreview(DngTree& tree, const JpegPreview& preview) {
    setColourThumbnail(tree.ifd0, preview.thumbnail);
    const tiff::TiffEntry* shot = tree.exif.find(tag::DateTimeOriginal);
    if (shot == nullptr) shot = tree.ifd0.find(tag::DateTimeOriginal);
    addJpegPreview(tree, preview, shot != nullptr ? std::string(shot->bytes.begin(), shot->bytes.end()) : "");
}

void setColourThumbnail(ImageDirectory& ifd0, const codec::RgbImage& thumbnail) {
    ifd0.setLong(tag::NewSubFileType, 1);  // reduced-resolution image
    ifd0.setLong(tag::ImageWidth, thumbnail.width);
    ifd0.setLong(tag::ImageLength, thumbnail.height);
    ifd0.setShorts(tag::BitsPerSample, {8, 8, 8});
    ifd0.setShort(tag::Compression, 1);
    ifd0.setShort(tag::PhotometricInterpretation, kRgb);
    ifd0.setShort(tag::SamplesPerPixel, 3);
    ifd0.setLong(tag::RowsPerStrip, thumbnail.height);
    ifd0.setLong(tag::StripByteCounts, uint32_t(thumbnail.pixels.size()));
    ifd0.setShort(tag::PlanarConfiguration, 1);
    ifd0.setLong(tag::PreviewColorSpace, kPreviewColorSpaceSrgb);
    nameThisProgram(ifd0);
    ifd0.data = StripData{thumbnail.pixels.data(), thumbnail.pixels.size(), thumbnail.pixels.size(), false, false};
}
