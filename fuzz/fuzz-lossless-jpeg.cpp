// The lossless JPEG reader of --verify, which reads the compressed raw tiles
// of DNG files from anywhere. The first byte chooses what the rest is:
//
// - even: a stream, as a tile's bytes. The reader must stay inside them
//   (the sanitizers see to that), take no more time or memory than the
//   stream's own bytes allow, and what it gives back has the frame's size;
// - odd: an image (components, precision, width and height, then its
//   samples, 2 bytes each, little-endian, used again from the start where
//   the input is shorter), which the program's encoder writes and the reader
//   must give back exactly. A difference stops the run (a finding).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/LosslessJpeg.h"
#include "dng/LosslessJpegReader.h"
#include "io/ByteReader.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "lossless JPEG reader: %s\n", what);
    std::abort();
}

void readStream(const uint8_t* data, size_t size) {
    const auto image = readLosslessJpeg(io::ByteReader(data, size));
    if (!image) return;
    if (image->samples.size() != size_t(image->width) * size_t(image->height)) finding("samples and size differ");
    if (image->samples.size() > kMaxLosslessSamples) finding("more samples than the limit");
    // Every sample takes at least one bit of coded data.
    if (image->samples.size() > 8 * size) finding("more samples than the stream has bits");
}

constexpr size_t kShapeBytes = 4;

void roundTrip(const uint8_t* data, size_t size) {
    if (size < kShapeBytes) return;
    const int components = 1 + (data[0] & 3);
    const int precision = 2 + data[1] % 15;
    const uint32_t columns = 1 + data[2] % 24u;
    const uint32_t height = 1 + data[3] % 16u;
    const uint32_t width = columns * uint32_t(components);
    const uint8_t* bytes = data + kShapeBytes;
    const size_t count = (size - kShapeBytes) / 2;
    std::vector<uint16_t> samples(size_t(width) * height);
    const uint32_t mask = (uint32_t(1) << precision) - 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t k = count == 0 ? 0 : i % count;
        const uint32_t v = count == 0 ? uint32_t(i * 37) : uint32_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
        samples[i] = uint16_t(v & mask);
    }
    const codec::SampleGrid16 grid{samples.data(), width, width, height};
    const codec::EncodedStream stream = codec::encodeLosslessJpeg(grid, precision, components);
    if (stream.status != codec::EncodeStatus::Ok) finding("the encoder refused a sound image");
    const auto image = readLosslessJpeg(io::ByteReader(stream.bytes.data(), stream.bytes.size()));
    if (!image) finding("the encoder's stream was refused");
    if (image->width != width || image->height != height) finding("the size changed");
    if (image->samples != samples) finding("the samples changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0)
        readStream(data + 1, size - 1);
    else
        roundTrip(data + 1, size - 1);
    return 0;
}
