/*
 * Renders the synthetic raw scene as an 8-bit colour picture and encodes it as JPEG with libjpeg.
 * renderScene samples the same function that fills the raw file, so picture and raw data show the
 * same subject. cameraPictureJpeg chains the two steps and keeps the result.
 */
#include "testdata/CameraJpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "testdata/M8Pair.h"

namespace fixtures {

namespace {

// The white-balance gains that make the scene's grey surface grey (the
// scene gives red and blue sites 0.55 and 0.7 of the green ones).
constexpr double kGain[3] = {1 / 0.55, 1.0, 1 / 0.7};

// Linear 9000 and above is full white. Half of that, 4500, gives 255 * 0.5^(1/2.2) = 186.
uint8_t encodeLevel(double linear) {
    const double v = std::clamp(linear / 9000.0, 0.0, 1.0);
    return uint8_t(std::lround(255.0 * std::pow(v, 1 / 2.2)));
}

}  // namespace

RgbPicture renderScene(int width, int height) {
    RgbPicture picture{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        // The cell of the raw image at the same place, from its red site.
        const int row = (y * (kRawHeight - 2) / height) & ~1;
        for (int x = 0; x < width; ++x) {
            // Clearing the lowest bit lands on an even column, a red site; the - 2 keeps col + 1
            // inside the raw image.
            const int col = (x * (kRawWidth - 2) / width) & ~1;
            const double red = sceneSample(row, col);
            const double green = (sceneSample(row, col + 1) + sceneSample(row + 1, col)) / 2.0;
            const double blue = sceneSample(row + 1, col + 1);
            uint8_t* p = picture.pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            p[0] = encodeLevel(red * kGain[0]);
            p[1] = encodeLevel(green * kGain[1]);
            p[2] = encodeLevel(blue * kGain[2]);
        }
    }
    return picture;
}

std::vector<uint8_t> encodeJpeg(const RgbPicture& picture, const JpegEncoding& encoding) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // a fixture the library refuses ends the test program
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, encoding.quality, TRUE);
    info.write_JFIF_header = FALSE;
    // Must follow jpeg_set_defaults, which resets the sampling factors.
    info.comp_info[0].h_samp_factor = encoding.lumaH;
    info.comp_info[0].v_samp_factor = encoding.lumaV;
    if (encoding.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t(picture.width) * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg takes a non-const row pointer but only reads through it here; next_scanline
        // advances with each write.
        JSAMPROW row = const_cast<uint8_t*>(picture.pixels.data()) + rowBytes * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress. The library allocated the buffer
    // with malloc, so it is freed here after the copy.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

const std::vector<uint8_t>& cameraPictureJpeg() {
    // The reference stays valid until the program ends.
    static const std::vector<uint8_t> jpeg = encodeJpeg(renderScene(kCameraJpegWidth, kCameraJpegHeight));
    return jpeg;
}

}  // namespace fixtures
