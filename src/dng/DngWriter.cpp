#include "dng/DngWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>
#include <vector>

#include "core/Compiler.h"
#include "core/UninitialisedBuffer.h"
#include "dng/DngLayout.h"
#include "dng/RawDigest.h"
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

// What goes into the raw image's digest as its block is written: nothing
// for the other blocks (digest null).
struct DigestFeed {
    RawImageDigester* digest = nullptr;

    // Bytes that go away after the call.
    void take(const void* bytes, size_t length) const {
        if (digest != nullptr) digest->add(static_cast<const uint8_t*>(bytes), length);
    }
    // Bytes that stay until the next call has returned.
    void inPlace(const void* bytes, size_t length) const {
        if (digest != nullptr) digest->addInPlace(static_cast<const uint8_t*>(bytes), length);
    }
    // The first length bytes of a block that stays until the digest is done.
    void resident(const void* block, size_t length) const {
        if (digest != nullptr) digest->addResident(static_cast<const uint8_t*>(block), length);
    }
};

// Writes one image block: the bytes at hand, in the file's byte order, then
// zeros up to the length the layout reserved for it.
bool writeStrip(io::AtomicFileWriter& out, const StripData& block, const DigestFeed& feed) {
    const size_t have = block.data != nullptr ? std::min(block.available, block.length) : 0;
    const auto* bytes = static_cast<const uint8_t*>(block.data);
    size_t done = 0;
    if (!block.samples16 || core::hostIsLittleEndian()) {
        // In one write; while its maker is still making it, a chunk at a
        // time, each as soon as it is made. The digest of what is made goes
        // on while it is written.
        const size_t step = block.prepare ? kChunkBytes : have;
        const bool whole = have == block.length;
        while (done < have) {
            const size_t n = std::min(step, have - done);
            if (block.prepare) block.prepare(done, done + n);
            if (whole)
                feed.resident(bytes, done + n);
            else
                feed.take(bytes + done, n);
            if (!out.write(bytes + done, n)) return false;
            done += n;
        }
    } else {
        if (block.prepare) block.prepare(0, have);
        std::vector<uint8_t> buffer(kChunkBytes);
        const auto* samples = static_cast<const uint16_t*>(block.data);
        const size_t whole = have / 2 * 2;
        while (done < whole) {
            const size_t n = std::min(kChunkBytes, whole - done);
            encodeSamples16(samples + done / 2, n / 2, buffer.data());
            feed.take(buffer.data(), n);
            if (!out.write(buffer.data(), n)) return false;
            done += n;
        }
    }
    if (done < block.length) {
        const std::vector<uint8_t> zeros(std::min(kChunkBytes, block.length - done), 0);
        while (done < block.length) {
            const size_t n = std::min(zeros.size(), block.length - done);
            if (!out.write(zeros.data(), n)) return false;
            feed.take(zeros.data(), n);
            done += n;
        }
    }
    return true;
}

// Calls take(firstRow, rows, count) for each block of a streamed strip in
// order (rows: its host-order samples, or its codes), until it returns
// false. A failure of the strip's input is kept in inputFailure; false when
// a block failed either way.
template <typename Take>
bool forEachStreamedBlock(const StreamedStrip& strip, MaybeFailure& inputFailure, const Take& take) {
    for (size_t first = 0; first < strip.rowCount; first += strip.rowsPerBlock) {
        const size_t count = std::min(strip.rowsPerBlock, strip.rowCount - first);
        const auto taken = [&](const auto& rows) {
            if (!rows) inputFailure = rows.failure();
            return rows && take(first, static_cast<const void*>(*rows), count * strip.rowSamples);
        };
        if (!(strip.codes ? taken(strip.codes(first, count)) : taken(strip.rows(first, count)))) return false;
    }
    return true;
}

// Writes a streamed strip a block of rows at a time.
bool writeStreamed(io::AtomicFileWriter& out, const StreamedStrip& strip, MaybeFailure& inputFailure,
                   const DigestFeed& feed) {
    const bool reordered = strip.sampleBytes() == 2 && !core::hostIsLittleEndian();
    std::vector<uint8_t> chunk(reordered ? 2 * strip.rowSamples * strip.rowsPerBlock : 0);
    return forEachStreamedBlock(strip, inputFailure, [&](size_t, const void* rows, size_t samples) {
        if (reordered) {
            encodeSamples16(static_cast<const uint16_t*>(rows), samples, chunk.data());
            feed.take(chunk.data(), 2 * samples);
            return out.write(chunk.data(), 2 * samples);
        }
        // The stream's rows stay until the block after the next one is made:
        // the block is digested while it is written and the next one made.
        const size_t bytes = strip.sampleBytes() * samples;
        feed.inPlace(rows, bytes);
        return out.write(rows, bytes);
    });
}

bool writeTiles(io::AtomicFileWriter& out, const RawTiles& tiles) {
    for (const auto& stream : tiles.streams)
        if (!out.write(stream.data(), stream.size())) return false;
    return true;
}

bool writeBlock(io::AtomicFileWriter& out, const ImageData& data, MaybeFailure& inputFailure,
                const DigestFeed& feed) {
    if (const auto* strip = std::get_if<StripData>(&data)) return writeStrip(out, *strip, feed);
    if (const auto* streamed = std::get_if<StreamedStrip>(&data)) return writeStreamed(out, *streamed, inputFailure, feed);
    if (const auto* tiles = std::get_if<RawTiles>(&data)) return writeTiles(out, *tiles);
    const JpegStream& jpeg = std::get<JpegStream>(data);
    return jpeg.size == 0 || out.write(jpeg.data, jpeg.size);
}

// A streamed strip read whole into buffer (samples or codes, as the strip
// gives them); false when its input failed (kept in inputFailure).
template <class Buffer>
bool readWhole(const StreamedStrip& strip, Buffer& buffer, MaybeFailure& inputFailure) {
    io::allocateLarge(buffer, strip.rowSamples * strip.rowCount);
    return forEachStreamedBlock(strip, inputFailure, [&](size_t first, const void* rows, size_t count) {
        std::memcpy(buffer.data() + first * strip.rowSamples, rows, sizeof(buffer[0]) * count);
        return true;
    });
}

// The digest of a strip at hand, taken as the file would store it.
codec::Md5Digest digestOfStrip(const StripData& strip, RawDigestShape shape, Scheduler* scheduler) {
    RawImageDigester digest(shape, scheduler);
    const size_t rows = std::min<size_t>(shape.height, strip.available / (strip.samples16 ? 2 : 1) / std::max(shape.width, 1u));
    if (strip.samples16 && (shape.sampleBytes == 1 || !core::hostIsLittleEndian()))
        digest.addSamples(static_cast<const uint16_t*>(strip.data), rows);
    else if (rows == shape.height)
        digest.addResident(static_cast<const uint8_t*>(strip.data), strip.available);
    else
        digest.add(static_cast<const uint8_t*>(strip.data), rows * shape.width * shape.sampleBytes);
    // Rows the strip lacks are written as zeros.
    const std::vector<uint8_t> zeros(size_t(shape.width) * shape.sampleBytes, 0);
    while (!digest.complete()) digest.add(zeros.data(), zeros.size());
    return digest.finish();
}

// Whether a streamed strip can be put into tiles a block at a time: its
// blocks are whole rows of tiles (or one block holds the image) and it is
// the image the directory says.
bool tilesAsItComes(const StreamedStrip& strip, uint32_t width, uint32_t height, uint32_t tileLength) {
    return strip.rowSamples == width && strip.rowCount == height &&
           (strip.rowsPerBlock % tileLength == 0 || strip.rowsPerBlock >= strip.rowCount);
}

// A streamed strip (image's own block) put into tiles and digested a block
// at a time as it comes, never held whole: each block is still in the
// cache when it is coded, and no buffer of the whole image is made. False
// when it could not be compressed; a failure of its input is kept in
// inputFailure.
bool tileStreamed(ImageDirectory& image, const StreamedStrip& strip, Scheduler* scheduler, codec::TileStreams* room,
                  MaybeFailure& inputFailure, std::optional<codec::Md5Digest>& digest) {
    const RawDigestShape shape = digestShapeOf(image);
    RawImageDigester digester(shape, scheduler);
    RawTileBands bands(uint32_t(strip.rowSamples), uint32_t(strip.rowCount), scheduler, room);
    const bool taken = forEachStreamedBlock(strip, inputFailure, [&](size_t, const void* rows, size_t samples) {
        const auto rowCount = uint32_t(samples / strip.rowSamples);
        // The stream's rows stay until the block after the next one is made,
        // so the digest and the tiles take them where they are, and go on
        // with them while the next block is made.
        if (strip.codes) {
            digester.addInPlace(static_cast<const uint8_t*>(rows), samples);
            return bands.add(static_cast<const uint8_t*>(rows), rowCount);
        }
        if (shape.sampleBytes == 1 || !core::hostIsLittleEndian())
            digester.addSamples(static_cast<const uint16_t*>(rows), rowCount);
        else
            digester.addInPlace(static_cast<const uint8_t*>(rows), 2 * samples);
        return bands.add(static_cast<const uint16_t*>(rows), rowCount);
    });
    if (!taken) return false;
    std::optional<RawTiles> tiles = bands.finish();
    if (!tiles) return false;
    digest = digester.finish();
    image.data = std::move(*tiles);  // the strip goes
    return true;
}

// The raw mosaic strip of image, in tiles, and its digest. False when it
// could not be compressed; a failure of a streamed strip's input is kept in
// inputFailure.
bool tileRawImage(ImageDirectory& image, Scheduler* scheduler, codec::TileStreams* room, MaybeFailure& inputFailure,
                  std::optional<codec::Md5Digest>& digest) {
    const auto width = image.firstUnsigned(tag::ImageWidth);
    const auto height = image.firstUnsigned(tag::ImageLength);
    // A streamed strip's samples or codes, only while it is compressed.
    SampleBuffer samples;
    ByteBuffer codes;
    std::optional<StripData> whole;
    if (const auto* streamed = std::get_if<StreamedStrip>(&image.data); streamed != nullptr && streamed->rawMosaic) {
        if (width && height && tilesAsItComes(*streamed, *width, *height, RawTileBands::tileLengthFor(*width)))
            return tileStreamed(image, *streamed, scheduler, room, inputFailure, digest);
        if (streamed->codes) {
            if (!readWhole(*streamed, codes, inputFailure)) return false;
            whole = StripData{codes.data(), codes.size(), codes.size(), false, true};
        } else {
            if (!readWhole(*streamed, samples, inputFailure)) return false;
            whole = StripData{samples.data(), 2 * samples.size(), 2 * samples.size(), true, true};
        }
    }
    const auto* strip = whole ? &*whole : std::get_if<StripData>(&image.data);
    if (strip == nullptr || !strip->rawMosaic) return true;
    if (!width || !height) return false;
    if (strip->prepare) strip->prepare(0, strip->available);
    digest = digestOfStrip(*strip, digestShapeOf(image), scheduler);
    std::optional<RawTiles> tiles = compressRaw(*strip, *width, *height, scheduler, room);
    if (!tiles) return false;
    image.data = std::move(*tiles);
    return true;
}

bool tileRawImages(DngTree& tree, Scheduler* scheduler, codec::TileStreams* room, MaybeFailure& inputFailure,
                   std::optional<codec::Md5Digest>& digest) {
    if (!tileRawImage(tree.ifd0, scheduler, room, inputFailure, digest)) return false;
    for (ImageDirectory& sub : tree.subIfds)
        if (!tileRawImage(sub, scheduler, room, inputFailure, digest)) return false;
    return true;
}

// The tile streams of tree back into room, for the next image.
void giveBackTileStreams(DngTree& tree, codec::TileStreams* room) {
    if (room == nullptr) return;
    for (size_t i = 0; i <= tree.subIfds.size(); ++i) {
        ImageDirectory& image = i == 0 ? tree.ifd0 : tree.subIfds[i - 1];
        if (auto* tiles = std::get_if<RawTiles>(&image.data)) {
            room->swap(tiles->streams);
            return;
        }
    }
}

void tell(const std::function<void(DngWriteStage)>& listener, DngWriteStage stage) {
    if (listener) listener(stage);
}

// Where the raw image's digest comes from: worked out before the write
// (known), or made as its block is written, when the stored bytes are the
// digest's.
struct DigestPlan {
    std::optional<codec::Md5Digest> known;
    Scheduler* scheduler = nullptr;
};

// The digest entries' values, after the blocks where the layout put them
// (a pad byte first where the blocks end at an odd offset).
bool writeDigests(io::AtomicFileWriter& out, const DngLayout& layout, const codec::Md5Digest& digest) {
    const codec::Md5Digest uniqueId = rawDataUniqueId(digest, layout.tree);
    const uint8_t pad = 0;
    const uint64_t blocksEnd =
        layout.blockOffsets.back() + blockLength(imageAt(layout.tree, layout.tree.subIfds.size()).data);
    return (blocksEnd == layout.rawImageDigestAt || out.write(&pad, 1)) && out.write(digest.data(), digest.size()) &&
           out.write(uniqueId.data(), uniqueId.size());
}

// The laid-out file: the head, then every block where the layout put it,
// then the raw image's digests.
std::optional<DngWriteFailure> writeLaidOut(const std::string& path, const DngLayout& layout,
                                            const DngWriteProgress& progress, const DigestPlan& plan) {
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
    std::optional<RawImageDigester> digester;
    if (layout.rawImage && !plan.known)
        digester.emplace(digestShapeOf(imageAt(layout.tree, *layout.rawImage)), plan.scheduler);
    for (size_t i = 0; i <= layout.tree.subIfds.size(); ++i) {
        const DigestFeed feed{i == layout.rawImage && digester ? &*digester : nullptr};
        if (!writeBlock(out, imageAt(layout.tree, i).data, inputFailure, feed)) return failedAt(DngWriteStage::Images);
    }
    if (layout.rawImage && !writeDigests(out, layout, plan.known ? *plan.known : digester->finish()))
        return failedAt(DngWriteStage::Images);
    if (!out.commit()) return failedAt(DngWriteStage::Images);
    tell(progress.done, DngWriteStage::Images);
    return std::nullopt;
}

// Whether the raw image's stored bytes are the bytes its digest takes, so
// that it can be digested as it is written.
bool digestedAsWritten(const ImageDirectory& raw) {
    const unsigned storedBytes = raw.firstUnsigned(tag::BitsPerSample).value_or(16) <= 8 ? 1 : 2;
    return storedBytes == digestShapeOf(raw).sampleBytes;
}

}  // namespace

std::optional<DngWriteFailure> writeDng(const std::string& path, DngTree tree, const DngWriteOptions& options,
                                        const DngWriteProgress& progress) {
    DigestPlan plan{std::nullopt, options.scheduler};
    if (const std::optional<size_t> rawIndex = rawImageIndex(tree)) {
        const ImageDirectory& raw = imageAt(tree, *rawIndex);
        if (const auto* strip = std::get_if<StripData>(&raw.data); strip != nullptr && !digestedAsWritten(raw)) {
            if (strip->prepare) strip->prepare(0, strip->available);
            plan.known = digestOfStrip(*strip, digestShapeOf(raw), options.scheduler);
        }
    }
    if (!options.compress) return writeLaidOut(path, layOutDng(std::move(tree)), progress, plan);
    tell(progress.begun, DngWriteStage::Compress);
    DngTree tiled = tree;  // the blocks are views: the copy holds no image
    MaybeFailure inputFailure;
    if (!tileRawImages(tiled, options.scheduler, options.tileRoom, inputFailure, plan.known))
        return DngWriteFailure{DngWriteStage::Compress, {}, inputFailure};
    tell(progress.done, DngWriteStage::Compress);
    DngLayout compressed = layOutDng(std::move(tiled));
    // Samples that no prediction helps (noise over the whole range) code in
    // more bytes than they have: such an image is written as it is, so that
    // -z never makes a file larger.
    const DngLayout plain = layOutDng(std::move(tree));
    const std::optional<DngWriteFailure> failure =
        writeLaidOut(path, compressed.fileSize < plain.fileSize ? compressed : plain, progress, plan);
    giveBackTileStreams(compressed.tree, options.tileRoom);
    return failure;
}
