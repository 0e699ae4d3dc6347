#include "codec/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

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

// The library's error manager of handler: fatal errors jump back, warnings
// are counted, nothing is printed.
jpeg_error_mgr* quietErrors(ErrorHandler& handler) {
    jpeg_error_mgr* manager = jpeg_std_error(&handler.manager);
    manager->error_exit = jumpBack;
    manager->emit_message = countWarning;
    manager->output_message = printNothing;
    return manager;
}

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
    jpeg_decompress_struct info{};
    ErrorHandler handler{};
    info.err = quietErrors(handler);
    result.status = decodeInto(info, handler, data, size, validScale(scale), result.image);
    jpeg_destroy_decompress(&info);
    if (result.status != JpegDecodeStatus::Ok) result.image = RgbImage{};
    return result;
}

namespace {

// (sum + n / 2) / n for the sums of n samples (at most 255 n), as a
// multiply by n's reciprocal, the same quotient for every n below 4096
// (the error of the reciprocal, below sum / 2^32, stays under 1 / n); a
// larger n divides.
class RoundedMean {
public:
    explicit RoundedMean(uint32_t n) : n_(n), reciprocal_(n < 4096 ? (uint64_t(1) << 32) / n + 1 : 0) {}
    [[nodiscard]] uint8_t operator()(uint32_t sum) const {
        const uint64_t x = uint64_t(sum) + n_ / 2;
        return uint8_t(reciprocal_ != 0 ? (x * reciprocal_) >> 32 : x / n_);
    }

private:
    uint32_t n_;
    uint64_t reciprocal_;
};

}  // namespace

void shrinkRgbRows(const RgbImage& image, RgbImage& out, uint32_t firstRow, uint32_t endRow) {
    const uint32_t width = out.width, height = out.height;
    if (width == 0 || height == 0 || width > image.width || height > image.height ||
        uint64_t(image.width) * image.height > kMaxDecodedPixels ||
        image.pixels.size() < size_t(image.width) * image.height * 3 || out.pixels.size() < size_t(width) * height * 3)
        return;
    // Each output column's first source column, and the means of a column
    // over the two numbers of source rows an output row can have.
    const uint32_t fewerRows = image.height / height;
    std::vector<uint32_t> lefts(size_t(width) + 1);
    std::vector<RoundedMean> means[2];
    for (uint32_t x = 0; x <= width; ++x) lefts[x] = uint32_t(uint64_t(x) * image.width / width);
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t more = 0; more < 2; ++more)
            means[more].emplace_back((fewerRows + more) * (lefts[x + 1] - lefts[x]));
    // The sums of the rows of one output row, then across each output
    // column: at most kMaxDecodedPixels samples of 255.
    static_assert(kMaxDecodedPixels * 255 <= UINT32_MAX, "a sum fits in 32 bits");
    const size_t rowSamples = size_t(image.width) * 3;
    std::vector<uint32_t> sums(rowSamples);
    for (uint32_t y = firstRow; y < std::min(endRow, height); ++y) {
        const uint32_t top = uint32_t(uint64_t(y) * image.height / height);
        const uint32_t bottom = uint32_t(uint64_t(y + 1) * image.height / height);
        std::fill(sums.begin(), sums.end(), 0u);
        for (uint32_t sy = top; sy < bottom; ++sy) {
            const uint8_t* p = image.pixels.data() + size_t(sy) * rowSamples;
            for (size_t i = 0; i < rowSamples; ++i) sums[i] += p[i];
        }
        const std::vector<RoundedMean>& mean = means[bottom - top > fewerRows ? 1 : 0];
        uint8_t* o = out.pixels.data() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (const uint32_t* q = sums.data() + size_t(lefts[x]) * 3; q < sums.data() + size_t(lefts[x + 1]) * 3; q += 3) {
                r += q[0];
                g += q[1];
                b += q[2];
            }
            o[3 * x] = mean[x](r);
            o[3 * x + 1] = mean[x](g);
            o[3 * x + 2] = mean[x](b);
        }
    }
}

namespace {

// The compression's steps; the caller owns the library's state and
// destroys it after a jump as after a return. No C++ object with a
// destructor lives here (see decodeInto).
bool encodeInto(jpeg_compress_struct& info, ErrorHandler& handler, const RgbImage& image, int quality,
                unsigned char** buffer, unsigned long* size) {
    if (setjmp(handler.jump) != 0) return false;
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = FALSE;
    // The colour space is named by the DNG's PreviewColorSpace: no JFIF segment.
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(image.pixels.data() + rowBytes * info.next_scanline);
        (void)jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const RgbImage& image, int quality) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() < size_t(image.width) * image.height * 3)
        return {};
    jpeg_compress_struct info{};
    ErrorHandler handler{};
    info.err = quietErrors(handler);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool done = encodeInto(info, handler, image, quality, &buffer, &size);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> stream;
    if (done && buffer != nullptr) stream.assign(buffer, buffer + size);
    std::free(buffer);
    return stream;
}

}  // namespace codec
