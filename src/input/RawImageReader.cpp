// The RAW image reader: cuts the 3968 x 2646 image out of NAME.RAW, subtracts
// the dark frame of NAME.BIA and samples the 320 x 240 preview.
//
// Only the bytes of the image rows are read, a block of rows at a time,
// straight into the buffer that keeps them: the whole image's, which is
// allocated once, or a stream's one block. The file's samples are never held
// as a second frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Compiler.h"
#include "input/RawImageReader.h"
#include "io/FileIO.h"
#include "io/LargeBuffer.h"

namespace {

constexpr int kRowsPerBlock = 128;
// A stream's blocks are smaller: the block is copied in from the file and
// out to the DNG, and at about 500 KiB it stays in the processor's cache
// between the two. Not smaller: the raw image's digest is handed each block
// to the threads, and each handing costs a wake-up.
constexpr int kStreamRowsPerBlock = 64;

// The preview takes every sample from an even row and an odd column, the
// same site of the colour-filter pattern. The positions are computed in
// single precision on purpose: that rounding decides some of the columns
// (preview column 165 is RAW column 2045, not 2047) and must not change.
int previewRow(int i, const RawGeometry& g) {
    const float ratioY = float(g.height) / float(g.previewHeight);
    const float q = float(i) * ratioY;
    float y = std::floor(q);
    if (int(y) % 2 != 0) y = std::ceil(q);
    if (int(y) % 2 != 0) y += 1.0f;
    return int(y);
}

int previewColumn(int j, const RawGeometry& g) {
    const float ratioX = float(g.width) / float(g.previewWidth);
    const float p = float(j) * ratioX;
    float x = std::floor(p);
    if (int(x) % 2 == 0) x = std::ceil(p);
    if (int(x) % 2 == 0) x += 1.0f;
    return int(x);
}

// The grey level of a 16-bit sample: a square-root curve, 255 from 16,257 up.
uint8_t previewByte(uint16_t s) {
    double v = std::sqrt(4.0 * s);
    if (v > 255.0) v = 255.0;
    return uint8_t(v + 0.5);
}

// The bytes of rows [first, first + count): row k at byte k * strideBytes.
size_t blockBytes(const RawGeometry& g, int count) {
    return size_t(g.strideBytes * uint64_t(count - 1) + 2 * uint64_t(g.width));
}

// Reads rows [first, first + count) of a RAW-layout input into out. What lies
// beyond the input's length reads as zero; false when the input gives fewer
// bytes than its length promised (it was cut short while it was read, or a
// read failed: the input's readFailure() then says why).
bool readRows(const io::RandomAccessInput& in, const RawGeometry& g, int first, int count, uint8_t* out) {
    const size_t length = blockBytes(g, count);
    const uint64_t start = g.skipBytes + g.strideBytes * uint64_t(first);
    const size_t promised = start < in.length() ? size_t(std::min<uint64_t>(length, in.length() - start)) : 0;
    const size_t got = promised > 0 ? in.readAt(start, out, promised) : 0;
    std::fill(out + got, out + length, uint8_t(0));
    return got == promised;
}

inline uint16_t sampleAt(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);  // little-endian, whatever the machine
}

// The samples of the preview columns of one row, as grey RGB bytes.
void samplePreviewRow(const uint8_t* row, const std::vector<int>& columns, uint8_t* out) {
    for (int x : columns) {
        std::memset(out, previewByte(sampleAt(row + 2 * size_t(x))), 3);  // R, G and B alike
        out += 3;
    }
}

// Turns count samples in the file's byte order into host order, in place.
void samplesToHostOrder(uint16_t* samples, size_t count) {
    if (core::hostIsLittleEndian()) return;
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    for (size_t i = 0; i < count; ++i) samples[i] = sampleAt(bytes + 2 * i);
}

// Subtracts the dark frame's rows (file layout, row k at k * strideBytes)
// from count image rows; a sample never goes below 0.
void subtractDarkRows(const RawGeometry& g, uint16_t* rows, int count, const uint8_t* dark) {
    for (int k = 0; k < count; ++k) {
        uint16_t* out = rows + size_t(k) * size_t(g.width);
        const uint8_t* d = dark + g.strideBytes * size_t(k);
        for (int c = 0; c < g.width; ++c) {
            const uint16_t v = sampleAt(d + 2 * size_t(c));
            out[c] = v < out[c] ? uint16_t(out[c] - v) : uint16_t(0);
        }
    }
}

// The preview's sample points. On the camera's frame every one lies inside
// it, each row below the one before; on other frames a column past the
// edge takes the last column, and a row past the last stays black.
struct PreviewPoints {
    std::vector<int> rows;
    std::vector<int> columns;
};

PreviewPoints previewPoints(const RawGeometry& g) {
    PreviewPoints points;
    for (int i = 0; i < g.previewHeight; ++i) points.rows.push_back(previewRow(i, g));
    for (int j = 0; j < g.previewWidth; ++j) points.columns.push_back(std::min(previewColumn(j, g), g.width - 1));
    return points;
}

}  // namespace

RawRowReader::RawRowReader(const io::RandomAccessInput& raw, std::string rawName, const io::RandomAccessInput* dark,
                           const RawGeometry& geometry)
    : raw_(raw), rawName_(std::move(rawName)), dark_(dark), geometry_(geometry) {}

MaybeFailure RawRowReader::check() const {
    if (!geometry_.valid() || raw_.length() < geometry_.minimumLength()) return Failure{ErrorCode::RawDamaged, rawName_};
    return std::nullopt;
}

size_t RawRowReader::bufferSamples(int count) const {
    return (blockBytes(geometry_, count) + 1) / 2;
}

// The block is read straight into out at its place and its rows then closed
// up in place, dropping the gaps between them: out has room for the gaps.
MaybeFailure RawRowReader::read(int first, int count, uint16_t* out) {
    const RawGeometry& g = geometry_;
    const size_t rowBytes = 2 * size_t(g.width);
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    // The rows lie inside the RAW file's length: a short read means the
    // file shrank after it was measured, and zeros would be a black band
    // in the picture, not the picture.
    if (!readRows(raw_, g, first, count, bytes)) return Failure{ErrorCode::RawDamaged, rawName_, raw_.readFailure()};
    // Row k moves down to k * rowBytes; the rows after it lie further on still.
    if (g.strideBytes != rowBytes)
        for (int k = 1; k < count; ++k) std::memmove(bytes + rowBytes * size_t(k), bytes + g.strideBytes * size_t(k), rowBytes);
    samplesToHostOrder(out, size_t(count) * size_t(g.width));
    // The dark frame is never read past the RAW file's length; the image
    // rows lie inside it, so only a shorter BIA file runs out, and its
    // missing samples subtract nothing. A BIA file that gives fewer bytes
    // than its length is damaged.
    if (dark_ != nullptr) {
        darkBlock_.resize(blockBytes(g, count));
        if (!readRows(*dark_, g, first, count, darkBlock_.data()))
            return Failure{ErrorCode::BiaDamaged, {}, dark_->readFailure()};
        subtractDarkRows(g, out, count, darkBlock_.data());
    }
    return std::nullopt;
}

// The preview comes from the samples before the dark frame is subtracted:
// each of its rows is read on its own, before the image.
MaybeFailure RawRowReader::readPreview(std::vector<uint8_t>& preview) const {
    const RawGeometry& g = geometry_;
    const size_t previewRowBytes = 3 * size_t(g.previewWidth);
    preview.assign(previewRowBytes * size_t(g.previewHeight), 0);
    const PreviewPoints points = previewPoints(g);
    std::vector<uint8_t> row(blockBytes(g, 1));
    for (size_t i = 0; i < points.rows.size(); ++i) {
        const int y = points.rows[i];
        if (y >= g.height) break;  // the rows below lie further down still
        if (!readRows(raw_, g, y, 1, row.data())) return Failure{ErrorCode::RawDamaged, rawName_, raw_.readFailure()};
        samplePreviewRow(row.data(), points.columns, preview.data() + previewRowBytes * i);
    }
    return std::nullopt;
}

namespace {

// Reads every image row into image, a block of rows at a time straight into
// the image buffer, which has room for the gaps of one block beyond the image.
MaybeFailure readWholeImage(RawRowReader& rows, const RawGeometry& g, RawImage& image) {
    if (auto failure = rows.readPreview(image.preview)) return failure;
    image.width = g.width;
    image.height = g.height;
    const size_t imageSamples = size_t(g.width) * size_t(g.height);
    const size_t gapSamples = rows.bufferSamples(kRowsPerBlock) - size_t(kRowsPerBlock) * size_t(g.width);
    SampleBuffer& samples = image.samples;
    io::allocateLarge(samples, imageSamples + gapSamples);
    for (int first = 0; first < g.height; first += kRowsPerBlock) {
        const int count = std::min(kRowsPerBlock, g.height - first);
        if (auto failure = rows.read(first, count, samples.data() + size_t(first) * size_t(g.width))) return failure;
    }
    samples.resize(imageSamples);  // the room for the gaps goes; the buffer stays where it is
    return std::nullopt;
}

}  // namespace

namespace {

// Opens folder + rawName as raw and, when biaName is not empty, folder +
// biaName as dark: 6 (naming the RAW file) or 16.
MaybeFailure openRawFiles(const std::string& folder, const std::string& rawName, const std::string& biaName,
                          io::InputFile& raw, io::InputFile& dark) {
    if (!raw.open(folder + rawName)) return Failure{ErrorCode::RawNotFound, rawName};
    if (!biaName.empty() && !dark.open(folder + biaName)) return Failure{ErrorCode::BiaDamaged, {}};
    return std::nullopt;
}

}  // namespace

MaybeFailure readRawImage(const std::string& folder, const std::string& rawName, const std::string& biaName,
                          RawImage& image, const RawGeometry& geometry) {
    io::InputFile raw;
    io::InputFile dark;
    if (auto failure = openRawFiles(folder, rawName, biaName, raw, dark)) return failure;
    return readRawImage(raw, rawName, dark.isOpen() ? &dark : nullptr, image, geometry);
}

MaybeFailure readRawImage(const io::RandomAccessInput& raw, const std::string& rawName,
                          const io::RandomAccessInput* dark, RawImage& image, const RawGeometry& geometry) {
    RawRowReader rows(raw, rawName, dark, geometry);
    if (auto failure = rows.check()) return failure;
    return readWholeImage(rows, geometry, image);
}

MaybeFailure RawImageStream::open(const std::string& folder, const std::string& rawName, const std::string& biaName,
                                  RawImage& image, const RawGeometry& geometry) {
    std::shared_ptr<RawImageStream> stream(new RawImageStream());
    if (auto failure = openRawFiles(folder, rawName, biaName, stream->raw_, stream->dark_)) return failure;
    stream->reader_ = std::make_unique<RawRowReader>(stream->raw_, rawName,
                                                     stream->dark_.isOpen() ? &stream->dark_ : nullptr, geometry);
    if (auto failure = stream->reader_->check()) return failure;
    if (auto failure = stream->reader_->readPreview(image.preview)) return failure;
    stream->rowsPerBlock_ = std::min(kStreamRowsPerBlock, geometry.height);
    // Room for the row above and the row below a block, which its row work reads.
    for (SampleBuffer& block : stream->blocks_) block.resize(stream->reader_->bufferSamples(stream->rowsPerBlock_ + 2));
    image.samples.clear();
    image.width = geometry.width;
    image.height = geometry.height;
    image.stream = std::move(stream);
    return std::nullopt;
}

Expected<const uint16_t*> RawImageStream::rows(int first, int count) {
    const int width = this->width(), height = this->height();
    if (first < 0 || count < 0 || count > rowsPerBlock_ || first > height - count)
        return Failure{ErrorCode::RawDamaged, {}};
    const int top = work_ ? std::max(0, first - 1) : first;
    const int bottom = work_ ? std::min(height, first + count + 1) : first + count;
    turn_ ^= 1;
    SampleBuffer& block = blocks_[turn_];
    if (auto failure = reader_->read(top, bottom - top, block.data())) return *failure;
    const ImageView band{block.data(), width, bottom - top, size_t(width) * size_t(bottom - top)};
    if (work_) work_(band, top, first, first + count);
    return static_cast<const uint16_t*>(band.row(first - top));
}
