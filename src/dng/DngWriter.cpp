#include "dng/DngWriter.h"

#include <algorithm>
#include <vector>

#include "core/HostByteOrder.h"

namespace {

// Image data goes out in pieces of this size when it has to be converted or
// filled; a block at hand in the file's byte order goes out whole.
constexpr size_t kChunkBytes = 1 << 20;

// Writes count samples as 2 * count bytes, least significant byte first.
void encodeSamples16(const uint16_t* samples, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = uint8_t(samples[i]);
        out[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
}

// Writes one image block: the bytes at hand, in the file's byte order, then
// zeros up to the length the layout reserved for it.
bool writeBlock(io::AtomicFileWriter& out, const ImageBlock& block) {
    const size_t have = block.data != nullptr ? std::min(block.available, block.length) : 0;
    const auto* bytes = static_cast<const uint8_t*>(block.data);
    size_t done = 0;
    if (!block.samples16 || hostIsLittleEndian()) {
        if (have > 0 && !out.write(bytes, have)) return false;
        done = have;
    } else {
        std::vector<uint8_t> chunk(kChunkBytes);
        const auto* samples = static_cast<const uint16_t*>(block.data);
        const size_t whole = have / 2 * 2;
        while (done < whole) {
            const size_t n = std::min(kChunkBytes, whole - done);
            encodeSamples16(samples + done / 2, n / 2, chunk.data());
            if (!out.write(chunk.data(), n)) return false;
            done += n;
        }
    }
    if (done < block.length) {
        const std::vector<uint8_t> zeros(std::min(kChunkBytes, block.length - done), 0);
        while (done < block.length) {
            const size_t n = std::min(zeros.size(), block.length - done);
            if (!out.write(zeros.data(), n)) return false;
            done += n;
        }
    }
    return true;
}

bool writeTiles(io::AtomicFileWriter& out, const RawTiles& tiles) {
    for (const auto& stream : tiles.streams)
        if (!out.write(stream.data(), stream.size())) return false;
    return true;
}

}  // namespace

DngWriter::DngWriter(const std::string& path, const DngLayout& layout, ImageBlock preview, ImageBlock raw)
    : out_(path), layout_(layout), preview_(preview), raw_(raw) {}

DngWriter::DngWriter(const std::string& path, const DngLayout& layout, ImageBlock preview, const RawTiles& tiles)
    : out_(path), layout_(layout), preview_(preview), tiles_(&tiles) {}

bool DngWriter::open() {
    ok_ = out_.open();
    return ok_;
}

bool DngWriter::writeDirectories() {
    const DngLayout& l = layout_;
    const uint64_t imageStart = l.tree.hasPreview() ? l.previewOffset : l.rawOffset;
    // The directories must end exactly where the layout put the images.
    ok_ = ok_ && l.head.size() == imageStart && out_.write(l.head.data(), l.head.size());
    return ok_;
}

bool DngWriter::writeImages() {
    if (ok_ && layout_.tree.hasPreview()) ok_ = writeBlock(out_, preview_);
    if (ok_) ok_ = tiles_ != nullptr ? writeTiles(out_, *tiles_) : writeBlock(out_, raw_);
    if (ok_) ok_ = out_.commit();
    return ok_;
}
