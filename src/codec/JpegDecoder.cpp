/*
 * Decodes a YCbCr JPEG from memory to reduced RGB and averages RGB images down to smaller sizes.
 * decodeJpegScaled owns the library state and installs the error callbacks, decodeInto runs the
 * library calls in their required order, and a fatal error jumps back into decodeInto, so both
 * outcomes reach the same cleanup. shrinkRgb is independent of the library and works on finished
 * pixels.
 */
#include "codec/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace codec {

namespace {

// The library reports a fatal error by calling error_exit, which must not
// return: it jumps back to the decoder's setjmp. Warnings are counted and
// nothing is printed.
struct ErrorHandler {
    // Must stay the first member: the callbacks cast the library's err pointer, which points here,
    // to the whole ErrorHandler.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    long warnings = 0;
};

void jumpBack(j_common_ptr info) {
    auto* handler = reinterpret_cast<ErrorHandler*>(info->err);
    std::longjmp(handler->jump, 1);
}

void countWarning(j_common_ptr info, int level) {
    // Negative levels are warnings; zero and above are trace messages, which do not count against
    // the picture.
    if (level < 0) ++reinterpret_cast<ErrorHandler*>(info->err)->warnings;
}

void printNothing(j_common_ptr) {}

unsigned validScale(unsigned scale) { return scale == 1 || scale == 2 || scale == 4 ? scale : 8; }

// The steps between the header and the last row; the caller owns the
// library's state and destroys it after a jump as after a return. No C++
// object with a destructor lives here, since a jump out of the library
// skips this frame's end.
JpegDecodeStatus decodeInto(jpeg_decompress_struct& info, ErrorHandler& handler, const uint8_t* data, size_t size,
                            unsigned scale, RgbImage& out) {
    // Set before the first library call, since even jpeg_create_decompress can report a fatal
    // error.
    if (setjmp(handler.jump) != 0) return JpegDecodeStatus::Damaged;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return JpegDecodeStatus::Damaged;
    if (info.num_components != 3 || info.jpeg_color_space != JCS_YCbCr) return JpegDecodeStatus::NotYCbCr;
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = scale;
    jpeg_calc_output_dimensions(&info);
    // Checked before the decoder starts and the pixels are allocated; the 64-bit product cannot
    // wrap.
    if (uint64_t(info.output_width) * info.output_height > kMaxDecodedPixels) return JpegDecodeStatus::TooLarge;
    (void)jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    const size_t rowBytes = size_t(out.width) * 3;
    out.pixels.resize(rowBytes * out.height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + rowBytes * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return JpegDecodeStatus::Damaged;
    }
    (void)jpeg_finish_decompress(&info);
    // The library can fill in missing data and still deliver every row, so only the warning count
    // tells such a picture apart.
    return handler.warnings == 0 ? JpegDecodeStatus::Ok : JpegDecodeStatus::Damaged;
}

}  // namespace

JpegDecodeResult decodeJpegScaled(const uint8_t* data, size_t size, unsigned scale) {
    JpegDecodeResult result;
    if (data == nullptr || size == 0) return result;
    // Zeroed so that jpeg_destroy_decompress finds a null memory manager if creation failed early.
    jpeg_decompress_struct info{};
    ErrorHandler handler{};
    info.err = jpeg_std_error(&handler.manager);
    handler.manager.error_exit = jumpBack;
    handler.manager.emit_message = countWarning;
    handler.manager.output_message = printNothing;
    result.status = decodeInto(info, handler, data, size, validScale(scale), result.image);
    jpeg_destroy_decompress(&info);
    // A jump can leave a partly filled image behind; callers get pixels only with Ok.
    if (result.status != JpegDecodeStatus::Ok) result.image = RgbImage{};
    return result;
}

RgbImage shrinkRgb(const RgbImage& image, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > image.width || height > image.height ||
        image.pixels.size() < size_t(image.width) * image.height * 3)
        return RgbImage{};
    RgbImage out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (uint32_t y = 0; y < height; ++y) {
        // Each box ends where the next begins, so every source pixel counts once: 5 rows shrunk to
        // 2 give rows 0-1 and 2-4. As the target is never larger than the source, no box is empty
        // and n below is at least 1.
        const uint32_t top = uint32_t(uint64_t(y) * image.height / height);
        const uint32_t bottom = uint32_t(uint64_t(y + 1) * image.height / height);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t left = uint32_t(uint64_t(x) * image.width / width);
            const uint32_t right = uint32_t(uint64_t(x + 1) * image.width / width);
            uint64_t sum[3] = {0, 0, 0};
            for (uint32_t sy = top; sy < bottom; ++sy) {
                const uint8_t* p = image.pixels.data() + (size_t(sy) * image.width + left) * 3;
                for (uint32_t sx = left; sx < right; ++sx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const uint64_t n = uint64_t(bottom - top) * (right - left);
            uint8_t* o = out.pixels.data() + (size_t(y) * width + x) * 3;
            // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4, not 3.
            for (int c = 0; c < 3; ++c) o[c] = uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace codec
