#pragma once
// Real baseline JPEG pictures for the fixtures, encoded by the system's JPEG
// library: the synthetic scene rendered in colour as the camera's own JPEG
// would show it, at the camera's full size or any other.
#include <cstdint>
#include <vector>

namespace fixtures {

// The size of the M8's full-size JPEG.
constexpr int kCameraJpegWidth = 3916;
constexpr int kCameraJpegHeight = 2634;

// 8-bit RGB, row after row.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

// The scene of sceneSample at width x height: each pixel from the mosaic's
// 2 x 2 cell at its place, white balanced and gamma encoded.
[[nodiscard]] RgbPicture renderScene(int width, int height);

struct JpegEncoding {
    int quality = 92;
    // The luma's sampling factors (the chroma's are 1): 2, 1 is the 4:2:2 of
    // most cameras.
    int lumaH = 2;
    int lumaV = 1;
    bool progressive = false;
};

// A whole JPEG stream of picture: SOI, the tables, SOF0 (or SOF2 when
// progressive), the scan and EOI, without a JFIF or Exif segment.
[[nodiscard]] std::vector<uint8_t> encodeJpeg(const RgbPicture& picture, const JpegEncoding& encoding = {});

// renderScene at the camera's size, encoded as the camera does: made once
// per process.
[[nodiscard]] const std::vector<uint8_t>& cameraPictureJpeg();

}  // namespace fixtures
