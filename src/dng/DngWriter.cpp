#include "dng/DngWriter.h"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "core/Compiler.h"
#include "dng/DngLayout.h"
#include "dng/RawTiles.h"
#include "io/FileIO.h"
#include "tiff/Tags.h"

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
bool writeStrip(io::AtomicFileWriter& out, const StripData& block) {
    const size_t have = block.data != nullptr ? std::min(block.available, block.length) : 0;
    const auto* bytes = static_cast<const uint8_t*>(block.data);
    size_t done = 0;
    if (!block.samples16 || core::hostIsLittleEndian()) {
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

bool writeBlock(io::AtomicFileWriter& out, const ImageData& data) {
    if (const auto* strip = std::get_if<StripData>(&data)) return writeStrip(out, *strip);
    if (const auto* tiles = std::get_if<RawTiles>(&data)) return writeTiles(out, *tiles);
    const JpegStream& jpeg = std::get<JpegStream>(data);
    return jpeg.size == 0 || out.write(jpeg.data, jpeg.size);
}

// The raw mosaic strip of image, in tiles. False when it could not be
// compressed.
bool tileRawImage(ImageDirectory& image, unsigned threadCount) {
    const auto* strip = std::get_if<StripData>(&image.data);
    if (strip == nullptr || !strip->rawMosaic) return true;
    const auto width = image.firstUnsigned(tag::ImageWidth);
    const auto height = image.firstUnsigned(tag::ImageLength);
    if (!width || !height) return false;
    std::optional<RawTiles> tiles = compressRaw(*strip, *width, *height, threadCount);
    if (!tiles) return false;
    image.data = std::move(*tiles);
    return true;
}

bool tileRawImages(DngTree& tree, unsigned threadCount) {
    if (!tileRawImage(tree.ifd0, threadCount)) return false;
    for (ImageDirectory& sub : tree.subIfds)
        if (!tileRawImage(sub, threadCount)) return false;
    return true;
}

void tell(const std::function<void(DngWriteStage)>& listener, DngWriteStage stage) {
    if (listener) listener(stage);
}

// The laid-out file: the head, then every block where the layout put it.
std::optional<DngWriteFailure> writeLaidOut(const std::string& path, const DngLayout& layout,
                                            const DngWriteProgress& progress) {
    io::AtomicFileWriter out(path);
    const auto failedAt = [&out](DngWriteStage stage) { return DngWriteFailure{stage, out.failureReason()}; };
    tell(progress.begun, DngWriteStage::Open);
    if (!out.open()) return failedAt(DngWriteStage::Open);
    tell(progress.done, DngWriteStage::Open);

    tell(progress.begun, DngWriteStage::Directories);
    // The directories must end exactly where the layout put the first block.
    const uint64_t firstBlock = layout.blockOffsets.empty() ? layout.fileSize : layout.blockOffsets.front();
    if (layout.head.size() != firstBlock || !out.write(layout.head.data(), layout.head.size()))
        return failedAt(DngWriteStage::Directories);
    tell(progress.done, DngWriteStage::Directories);

    tell(progress.begun, DngWriteStage::Images);
    if (!writeBlock(out, layout.tree.ifd0.data)) return failedAt(DngWriteStage::Images);
    for (const ImageDirectory& sub : layout.tree.subIfds)
        if (!writeBlock(out, sub.data)) return failedAt(DngWriteStage::Images);
    if (!out.commit()) return failedAt(DngWriteStage::Images);
    tell(progress.done, DngWriteStage::Images);
    return std::nullopt;
}

}  // namespace

std::optional<DngWriteFailure> writeDng(const std::string& path, DngTree tree, const DngWriteOptions& options,
                                        const DngWriteProgress& progress) {
    if (!options.compress) return writeLaidOut(path, layOutDng(std::move(tree)), progress);
    tell(progress.begun, DngWriteStage::Compress);
    DngTree tiled = tree;  // the blocks are views: the copy holds no image
    if (!tileRawImages(tiled, options.threadCount)) return DngWriteFailure{DngWriteStage::Compress, {}};
    tell(progress.done, DngWriteStage::Compress);
    const DngLayout compressed = layOutDng(std::move(tiled));
    // Samples that no prediction helps (noise over the whole range) code in
    // more bytes than they have: such an image is written as it is, so that
    // -z never makes a file larger.
    const DngLayout plain = layOutDng(std::move(tree));
    return writeLaidOut(path, compressed.fileSize < plain.fileSize ? compressed : plain, progress);
}
