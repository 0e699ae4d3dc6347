#include "dng/RawDigestCheck.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/UninitialisedBuffer.h"
#include "dng/CameraDngReader.h"
#include "dng/LosslessJpegReader.h"
#include "dng/RawDigest.h"
#include "io/ByteReader.h"
#include "io/FileIO.h"
#include "tiff/Tags.h"

namespace {

using tiff::TiffDirectory;

// No raw image of more pixels than this is checked (a hostile directory
// could ask for gigabytes); the largest camera sensors have far fewer.
constexpr uint64_t kMaxPixels = uint64_t(1) << 29;

// The raw image's directory: IFD0 when it is the full-size image, else the
// first SubIFD that is.
std::optional<TiffDirectory> rawDirectory(const io::ByteReader& file, const TiffDirectory& ifd0) {
    if (ifd0.firstUnsigned(tag::NewSubFileType).value_or(0) == 0) return ifd0;
    for (uint32_t offset : ifd0.unsignedValues(tag::SubIFDs)) {
        TiffDirectory sub;
        if (!readDirectory(file, offset, sub)) return std::nullopt;
        if (sub.firstUnsigned(tag::NewSubFileType).value_or(0) == 0) return sub;
    }
    return std::nullopt;
}

// How the raw image is cut: tiles, or strips taken as tiles of the image's
// width, each with its place and length in the file.
struct Pieces {
    uint32_t width = 0, length = 0;
    std::vector<uint32_t> offsets, counts;
};

std::optional<Pieces> piecesOf(const TiffDirectory& raw, uint32_t imageWidth, uint32_t imageHeight) {
    Pieces pieces;
    if (raw.has(tag::TileOffsets)) {
        pieces.width = raw.firstUnsigned(tag::TileWidth).value_or(0);
        pieces.length = raw.firstUnsigned(tag::TileLength).value_or(0);
        pieces.offsets = raw.unsignedValues(tag::TileOffsets);
        pieces.counts = raw.unsignedValues(tag::TileByteCounts);
    } else {
        pieces.width = imageWidth;
        pieces.length = std::min(raw.firstUnsigned(tag::RowsPerStrip).value_or(imageHeight), imageHeight);
        pieces.offsets = raw.unsignedValues(tag::StripOffsets);
        pieces.counts = raw.unsignedValues(tag::StripByteCounts);
    }
    if (pieces.width == 0 || pieces.length == 0 || pieces.offsets.size() != pieces.counts.size()) return std::nullopt;
    const uint64_t across = (uint64_t(imageWidth) + pieces.width - 1) / pieces.width;
    const uint64_t down = (uint64_t(imageHeight) + pieces.length - 1) / pieces.length;
    if (pieces.offsets.size() < across * down) return std::nullopt;
    return pieces;
}

// One piece's samples into out, pieces.width x pieces.length of them, of
// which the first rows rows must be there (a last strip may hold no more);
// false when they cannot be read.
bool readPiece(const io::ByteReader& file, const Pieces& pieces, size_t index, size_t rows, unsigned compression,
               unsigned bits, std::vector<uint16_t>& out) {
    const auto bytes = file.sub(pieces.offsets[index], pieces.counts[index]);
    if (!bytes) return false;
    const size_t samples = size_t(pieces.width) * pieces.length;
    out.assign(samples, 0);
    if (compression == 7) {
        const auto image = readLosslessJpeg(*bytes);
        if (!image || image->samples.size() > samples || image->samples.size() < size_t(pieces.width) * rows)
            return false;
        std::copy(image->samples.begin(), image->samples.end(), out.begin());
        return true;
    }
    // Uncompressed: a strip may be shorter than its rows (the last one).
    const size_t have = std::min<size_t>(samples, bytes->size() / (bits / 8));
    if (have < size_t(pieces.width) * rows) return false;
    for (size_t k = 0; k < have; ++k)
        out[k] = bits == 8 ? bytes->u8(k).value_or(0) : bytes->u16(2 * k).value_or(0);
    return true;
}

// The raw image digested band after band of pieces.
std::optional<codec::Md5Digest> digestOf(const io::ByteReader& file, const TiffDirectory& raw, Scheduler* scheduler,
                                         RawDigestCheck& why) {
    const RawDigestShape shape = digestShapeOf(raw);
    const unsigned compression = raw.firstUnsigned(tag::Compression).value_or(1);
    const unsigned bits = raw.firstUnsigned(tag::BitsPerSample).value_or(0);
    why = RawDigestCheck::NotChecked;
    if (raw.firstUnsigned(tag::SamplesPerPixel).value_or(1) != 1 || (compression != 1 && compression != 7) ||
        (compression == 1 && bits != 8 && bits != 16) || shape.width == 0 || shape.height == 0 ||
        uint64_t(shape.width) * shape.height > kMaxPixels)
        return std::nullopt;
    why = RawDigestCheck::Unreadable;
    const std::optional<Pieces> pieces = piecesOf(raw, shape.width, shape.height);
    if (!pieces) return std::nullopt;
    RawImageDigester digest(shape, scheduler);
    const size_t across = (size_t(shape.width) + pieces->width - 1) / pieces->width;
    std::vector<uint16_t> band(size_t(shape.width) * pieces->length);
    std::vector<uint16_t> piece;
    for (size_t top = 0, row = 0; top < shape.height; top += pieces->length, ++row) {
        const size_t rows = std::min<size_t>(pieces->length, shape.height - top);
        for (size_t x = 0; x < across; ++x) {
            if (!readPiece(file, *pieces, row * across + x, rows, compression, bits, piece)) return std::nullopt;
            const size_t left = x * pieces->width;
            const size_t width = std::min<size_t>(pieces->width, shape.width - left);
            for (size_t y = 0; y < rows; ++y)
                std::memcpy(band.data() + y * shape.width + left, piece.data() + y * pieces->width, 2 * width);
        }
        digest.addSamples(band.data(), rows);
    }
    return digest.finish();
}

}  // namespace

RawDigestCheck checkRawDigest(const io::RandomAccessInput& input, Scheduler* scheduler) {
    ByteBuffer bytes;
    if (!io::readWhole(input, bytes)) return RawDigestCheck::Unreadable;
    const io::ByteReader file(bytes.data(), bytes.size());
    static const uint8_t little[4] = {'I', 'I', 42, 0};
    static const uint8_t big[4] = {'M', 'M', 0, 42};
    if (file.matches(0, big, 4)) return RawDigestCheck::NotChecked;  // the directories' reader is little-endian
    if (!file.matches(0, little, 4)) return RawDigestCheck::NotADng;
    TiffDirectory ifd0;
    const auto first = file.u32(4);
    if (!first || !readDirectory(file, *first, ifd0)) return RawDigestCheck::NotADng;
    if (!ifd0.has(tag::DNGVersion)) return RawDigestCheck::NotADng;
    const tiff::TiffEntry* stored = ifd0.find(tag::NewRawImageDigest);
    if (stored == nullptr || stored->bytes.size() != 16) return RawDigestCheck::NoDigest;
    const std::optional<TiffDirectory> raw = rawDirectory(file, ifd0);
    if (!raw) return RawDigestCheck::Unreadable;
    RawDigestCheck why = RawDigestCheck::Unreadable;
    const std::optional<codec::Md5Digest> digest = digestOf(file, *raw, scheduler, why);
    if (!digest) return why;
    return std::equal(digest->begin(), digest->end(), stored->bytes.begin()) ? RawDigestCheck::Ok
                                                                              : RawDigestCheck::Damaged;
}
