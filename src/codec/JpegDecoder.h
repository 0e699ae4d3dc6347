#pragma once
// The decoding of a baseline JPEG stream (the camera's picture) by the
// system's JPEG library, at a reduced size (the library's DCT scaling makes
// a half, a quarter or an eighth of the picture for little more than the
// reading of the entropy-coded data), its area average at a smaller size,
// and the encoding of such a picture as a baseline JPEG.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// 8-bit RGB pixels, row after row, three bytes a pixel.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

enum class JpegDecodeStatus {
    Ok,
    Damaged,      // the library stopped, or warned of corrupt or missing data
    NotYCbCr,     // a stream of another colour space than three-component YCbCr
    TooLarge,     // the scaled picture would exceed kMaxDecodedPixels
};

struct JpegDecodeResult {
    JpegDecodeStatus status = JpegDecodeStatus::Damaged;
    RgbImage image;
};

// No reduced picture of more pixels than this is made (a hostile frame
// header could ask for gigabytes).
inline constexpr uint64_t kMaxDecodedPixels = uint64_t(4096) * 4096;

// Decodes the JPEG stream of size bytes at 1/scale of its size (scale 1, 2,
// 4 or 8; any other counts as 8) to RGB. Nothing is printed; a warning of
// the library makes the result Damaged, since the picture would not be the
// camera's.
[[nodiscard]] JpegDecodeResult decodeJpegScaled(const uint8_t* data, size_t size, unsigned scale);

// Rows firstRow..endRow - 1 of the area average of image at out's width x
// height (each at most the image's; out holds its pixels) into out, so
// that bands of rows can be made on several threads. Nothing for an image
// of more than kMaxDecodedPixels.
void shrinkRgbRows(const RgbImage& image, RgbImage& out, uint32_t firstRow, uint32_t endRow);

// image as a baseline JPEG stream (YCbCr, chroma at half the width and
// height, the library's standard tables scaled to quality, 1 to 100, and
// the accurate integer DCT, which gives the same bytes on every system);
// empty for an empty image or when the library fails.
[[nodiscard]] std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality);

}  // namespace codec
