#pragma once
// The decoding of a baseline JPEG stream (the camera's picture) by the
// system's JPEG library, at a reduced size: the library's DCT scaling makes
// an eighth of the picture from the DC coefficients alone, about as fast as
// reading the entropy-coded data.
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

// The area average of image at width x height (each at most the image's).
[[nodiscard]] RgbImage shrinkRgb(const RgbImage& image, uint32_t width, uint32_t height);

}  // namespace codec
