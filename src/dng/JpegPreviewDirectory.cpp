/*
 * Describes a finished JPEG stream as a further image directory of the tree, without decoding or
 * copying it.
 */
#include "dng/JpegPreviewDirectory.h"

#include "tiff/Tags.h"

namespace {

constexpr uint16_t kYCbCr = 6;
constexpr uint32_t kPreviewColorSpaceSrgb = 2;

}  // namespace

void addJpegPreview(DngTree& tree, const JpegPreview& preview) {
    ImageDirectory& dir = tree.subIfds.emplace_back();
    dir.setLong(tag::NewSubFileType, 1);  // reduced-resolution image
    dir.setLong(tag::ImageWidth, preview.width);
    dir.setLong(tag::ImageLength, preview.height);
    dir.setShorts(tag::BitsPerSample, {8, 8, 8});
    dir.setShort(tag::Compression, 7);  // JPEG
    dir.setShort(tag::PhotometricInterpretation, kYCbCr);
    dir.setShort(tag::SamplesPerPixel, 3);
    // One strip spans all rows, since the stream is a single block.
    dir.setLong(tag::RowsPerStrip, preview.height);
    dir.setShort(tag::PlanarConfiguration, 1);
    // Horizontal factor first, then vertical: 2, 1 halves the chroma in width only.
    dir.setShorts(tag::YCbCrSubSampling, {preview.subsampleH, preview.subsampleV});
    dir.setLong(tag::PreviewColorSpace, kPreviewColorSpaceSrgb);
    dir.data = JpegStream{preview.stream.data(), preview.stream.size()};
}
