#include "dng/DngWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>
#include <vector>

#include "core/Compiler.h"
#include "core/UninitialisedBuffer.h"
#include "dng/DngLayout.h"
#include "dng/RawTiles.h"
#include "io/FileIO.h"
#include "io/LargeBuffer.h"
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
        // In one write; while its maker is still making it, a chunk at a
        // time, each as soon as it is made.
        const size_t step = block.prepare ? kChunkBytes : have;
        while (done < have) {
            const size_t n = std::min(step, have - done);
            if (block.prepare) block.prepare(done, done + n);
            if (!out.write(bytes + done, n)) return false;
            done += n;
        }
    } else {
        if (block.prepare) block.prepare(0, have);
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

// Calls take(firstRow, samples, count) for each block of a streamed strip in
// order, until it returns false. A failure of the strip's input is kept in
// inputFailure; false when a block failed either way.
template <typename Take>
bool forEachStreamedBlock(const StreamedStrip& strip, MaybeFailure& inputFailure, const Take& take) {
    for (size_t first = 0; first < strip.rowCount; first += strip.rowsPerBlock) {
        const size_t count = std::min(strip.rowsPerBlock, strip.rowCount - first);
        const Expected<const uint16_t*> rows = strip.rows(first, count);
        if (!rows) {
            inputFailure = rows.failure();
            return false;
        }
        if (!take(first, *rows, count * strip.rowSamples)) return false;
    }
    return true;
}

// Writes a streamed strip a block of rows at a time.
bool writeStreamed(io::AtomicFileWriter& out, const StreamedStrip& strip, MaybeFailure& inputFailure) {
    std::vector<uint8_t> chunk(core::hostIsLittleEndian() ? 0 : 2 * strip.rowSamples * strip.rowsPerBlock);
    return forEachStreamedBlock(strip, inputFailure, [&](size_t, const uint16_t* rows, size_t samples) {
        const void* bytes = rows;
        if (!core::hostIsLittleEndian()) {
            encodeSamples16(rows, samples, chunk.data());
            bytes = chunk.data();
        }
        return out.write(bytes, 2 * samples);
    });
}

bool writeTiles(io::AtomicFileWriter& out, const RawTiles& tiles) {
    for (const auto& stream : tiles.streams)
        if (!out.write(stream.data(), stream.size())) return false;
    return true;
}

bool writeBlock(io::AtomicFileWriter& out, const ImageData& data, MaybeFailure& inputFailure) {
    if (const auto* strip = std::get_if<StripData>(&data)) return writeStrip(out, *strip);
    if (const auto* streamed = std::get_if<StreamedStrip>(&data)) return writeStreamed(out, *streamed, inputFailure);
    if (const auto* tiles = std::get_if<RawTiles>(&data)) return writeTiles(out, *tiles);
    const JpegStream& jpeg = std::get<JpegStream>(data);
    return jpeg.size == 0 || out.write(jpeg.data, jpeg.size);
}

// A streamed strip read whole into samples; false when its input failed
// (kept in inputFailure).
bool readWhole(const StreamedStrip& strip, SampleBuffer& samples, MaybeFailure& inputFailure) {
    io::allocateLarge(samples, strip.rowSamples * strip.rowCount);
    return forEachStreamedBlock(strip, inputFailure, [&](size_t first, const uint16_t* rows, size_t count) {
        std::memcpy(samples.data() + first * strip.rowSamples, rows, 2 * count);
        return true;
    });
}

// The raw mosaic strip of image, in tiles. False when it could not be
// compressed; a failure of a streamed strip's input is kept in inputFailure.
bool tileRawImage(ImageDirectory& image, Scheduler* scheduler, MaybeFailure& inputFailure) {
    const auto width = image.firstUnsigned(tag::ImageWidth);
    const auto height = image.firstUnsigned(tag::ImageLength);
    SampleBuffer samples;  // a streamed strip's, only while it is compressed
    std::optional<StripData> whole;
    if (const auto* streamed = std::get_if<StreamedStrip>(&image.data); streamed != nullptr && streamed->rawMosaic) {
        if (!readWhole(*streamed, samples, inputFailure)) return false;
        whole = StripData{samples.data(), 2 * samples.size(), 2 * samples.size(), true, true};
    }
    const auto* strip = whole ? &*whole : std::get_if<StripData>(&image.data);
    if (strip == nullptr || !strip->rawMosaic) return true;
    if (!width || !height) return false;
    if (strip->prepare) strip->prepare(0, strip->available);
    std::optional<RawTiles> tiles = compressRaw(*strip, *width, *height, scheduler);
    if (!tiles) return false;
    image.data = std::move(*tiles);
    return true;
}

bool tileRawImages(DngTree& tree, Scheduler* scheduler, MaybeFailure& inputFailure) {
    if (!tileRawImage(tree.ifd0, scheduler, inputFailure)) return false;
    for (ImageDirectory& sub : tree.subIfds)
        if (!tileRawImage(sub, scheduler, inputFailure)) return false;
    return true;
}

void tell(const std::function<void(DngWriteStage)>& listener, DngWriteStage stage) {
    if (listener) listener(stage);
}

// The laid-out file: the head, then every block where the layout put it.
std::optional<DngWriteFailure> writeLaidOut(const std::string& path, const DngLayout& layout,
                                            const DngWriteProgress& progress) {
    io::AtomicFileWriter out(path);
    // Ctrl-C abandons the file at its next block, so that the run ends soon
    // and leaves nothing half-written.
    out.abandonOnStopRequest();
    MaybeFailure inputFailure;
    const auto failedAt = [&](DngWriteStage stage) {
        return DngWriteFailure{stage, inputFailure ? std::string() : out.failureReason(), inputFailure,
                               out.interrupted()};
    };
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
    if (!writeBlock(out, layout.tree.ifd0.data, inputFailure)) return failedAt(DngWriteStage::Images);
    for (const ImageDirectory& sub : layout.tree.subIfds)
        if (!writeBlock(out, sub.data, inputFailure)) return failedAt(DngWriteStage::Images);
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
    MaybeFailure inputFailure;
    if (!tileRawImages(tiled, options.scheduler, inputFailure))
        return DngWriteFailure{DngWriteStage::Compress, {}, inputFailure};
    tell(progress.done, DngWriteStage::Compress);
    const DngLayout compressed = layOutDng(std::move(tiled));
    // Samples that no prediction helps (noise over the whole range) code in
    // more bytes than they have: such an image is written as it is, so that
    // -z never makes a file larger.
    const DngLayout plain = layOutDng(std::move(tree));
    return writeLaidOut(path, compressed.fileSize < plain.fileSize ? compressed : plain, progress);
}
