#include "codec/PngEncoder.h"

#include <png.h>

#include <csetjmp>

namespace codec {
namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// Made before the library's jump point and only read after it, so that a
// failure (the library jumps back) leaves nothing behind.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const RgbRowMaker& rowAt) {
    std::vector<uint8_t> out;
    if (width == 0 || height == 0) return out;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer.png == nullptr) return out;
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) return out;
    std::vector<uint8_t> row(size_t(width) * 3);
    if (setjmp(png_jmpbuf(writer.png))) {
        out.clear();
        return out;
    }
    png_set_write_fn(writer.png, &out, appendBytes, flushNothing);
    png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A picture of smooth shades: its rows repeat the row above so nearly
    // that zlib finds them as they are, with no filter, at one of its
    // quickest levels (a smaller file than the Up filter gave at level 1, in
    // less time: a filter's differences of a blended picture are noise of
    // rounding that no match covers).
    png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(writer.png, 2);
    // A smaller table of where strings were seen than zlib's default: the
    // picture is some 560 KB, and clearing the larger table cost more than
    // the few matches more it finds.
    png_set_compression_mem_level(writer.png, 5);
    png_write_info(writer.png, writer.info);
    for (uint32_t y = 0; y < height; ++y) {
        rowAt(y, row.data());
        png_write_row(writer.png, row.data());
    }
    png_write_end(writer.png, nullptr);
    return out;
}

}  // namespace codec
