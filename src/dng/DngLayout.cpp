#include "dng/DngLayout.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <variant>

#include "dng/DngVersion.h"
#include "tiff/EntryWalker.h"
#include "tiff/LittleEndian.h"
#include "tiff/Tags.h"

namespace {

using tiff::TiffDirectory;
using tiff::put16;
using tiff::put32;

constexpr uint32_t kDirectoryFixedBytes = 2 + 4;  // entry count and next-directory offset
constexpr uint32_t kDigestBytes = 16;

using Offsets = std::map<uint16_t, uint32_t>;  // tag -> offset of its out-of-line value

uint64_t directoryBytes(const TiffDirectory& dir) {
    return kDirectoryFixedBytes + tiff::kEntryBytes * uint64_t(dir.size());
}

bool isInline(const tiff::TiffEntry& entry) { return entry.bytes.size() <= tiff::kInlineBytes; }

uint64_t paddedLength(const tiff::TiffEntry& entry) { return entry.bytes.size() + entry.bytes.size() % 2; }

// The raw image's digests: their values follow the image blocks, since
// the writer knows them only once the raw image is written, and a file is
// written front to back.
bool isTrailing(uint16_t number) { return number == tag::NewRawImageDigest || number == tag::RawDataUniqueID; }

// Places the out-of-line values of a directory from pos on, in tag order,
// each at an even offset (the trailing ones are placed after the blocks).
// Returns the position after the last one.
uint64_t placeValues(const TiffDirectory& dir, uint64_t pos, Offsets& offsets) {
    for (const auto& [number, entry] : dir) {
        if (isInline(entry) || isTrailing(number)) continue;
        offsets[number] = static_cast<uint32_t>(pos);
        pos += paddedLength(entry);
    }
    return pos;
}

// Appends one directory, then its out-of-line values at their offsets.
void appendDirectory(std::vector<uint8_t>& out, const TiffDirectory& dir, const Offsets& offsets) {
    put16(out, static_cast<uint16_t>(dir.size()));
    for (const auto& [number, entry] : dir) {
        put16(out, entry.tag);
        put16(out, entry.type);
        put32(out, entry.count);
        if (isInline(entry)) {
            uint8_t field[tiff::kInlineBytes] = {0, 0, 0, 0};
            // An empty value (an ExifVersion or MakerNote of no bytes) has
            // nothing to copy: the field stays zero.
            if (!entry.bytes.empty()) std::memcpy(field, entry.bytes.data(), entry.bytes.size());
            out.insert(out.end(), field, field + tiff::kInlineBytes);
        } else {
            put32(out, offsets.at(number));
        }
    }
    put32(out, 0);  // the SubIFD and EXIF directory are reached through their pointer tags

    // The values, at their offsets, with one zero pad byte after an odd length.
    for (const auto& [number, entry] : dir) {
        if (isInline(entry) || isTrailing(number)) continue;
        const size_t at = offsets.at(number);
        if (out.size() < at + paddedLength(entry)) out.resize(at + paddedLength(entry), 0);
        std::memcpy(out.data() + at, entry.bytes.data(), entry.bytes.size());
    }
}

// The storage entries of an image directory for its block, with offsets
// still 0: one strip of the block's length, or the tiles in place of the
// strip (lossless JPEG, the tile size and the tile tables at their final
// length).
void setStorageEntries(ImageDirectory& image) {
    if (const auto* tiles = std::get_if<RawTiles>(&image.data)) {
        image.erase(tag::StripOffsets);
        image.erase(tag::RowsPerStrip);
        image.erase(tag::StripByteCounts);
        image.setShort(tag::Compression, 7);  // lossless JPEG
        image.setLong(tag::TileWidth, tiles->tileWidth);
        image.setLong(tag::TileLength, tiles->tileLength);
        std::vector<uint32_t> counts;
        counts.reserve(tiles->streams.size());
        for (const auto& stream : tiles->streams) counts.push_back(static_cast<uint32_t>(stream.size()));
        image.setLongs(tag::TileOffsets, std::vector<uint32_t>(counts.size(), 0));
        image.setLongs(tag::TileByteCounts, counts);
        return;
    }
    if (std::holds_alternative<JpegStream>(image.data)) image.setShort(tag::Compression, 7);
    image.setLong(tag::StripOffsets, 0);
    image.setLong(tag::StripByteCounts, static_cast<uint32_t>(blockLength(image.data)));
}

// The block's offset in the directory: the strip at at, or the tiles one
// after another from at, in their order.
void setBlockOffset(ImageDirectory& image, uint64_t at) {
    const auto* tiles = std::get_if<RawTiles>(&image.data);
    if (tiles == nullptr) {
        image.setLong(tag::StripOffsets, static_cast<uint32_t>(at));
        return;
    }
    std::vector<uint32_t> offsets;
    offsets.reserve(tiles->streams.size());
    for (const auto& stream : tiles->streams) {
        offsets.push_back(static_cast<uint32_t>(at));
        at += stream.size();
    }
    image.setLongs(tag::TileOffsets, offsets);
}

// IFD0's pointers to the SubIFDs (none without) and to the EXIF directory.
void setPointers(DngTree& tree, const std::vector<uint32_t>& subIfdOffsets, uint32_t exifOffset) {
    if (subIfdOffsets.empty())
        tree.ifd0.erase(tag::SubIFDs);
    else
        tree.ifd0.setLongs(tag::SubIFDs, subIfdOffsets);
    tree.ifd0.setLong(tag::ExifIFD, exifOffset);
}

bool holdsRawImage(const ImageData& data) {
    if (const auto* strip = std::get_if<StripData>(&data)) return strip->rawMosaic;
    if (const auto* streamed = std::get_if<StreamedStrip>(&data)) return streamed->rawMosaic;
    return std::holds_alternative<RawTiles>(data);
}

// The raw image's digest entries, of their final size, and the version of
// the format that has them (a reader of an older one passes over them).
void addDigestRoom(TiffDirectory& ifd0) {
    constexpr DngVersion kDigestVersion{1, 4, 0, 0};
    if (dngVersionOf(ifd0) < kDigestVersion) raiseDngVersions(ifd0, kDigestVersion, {1, 0, 0, 0});
    const std::vector<uint8_t> unknown(kDigestBytes, 0);
    ifd0.setBytes(tag::NewRawImageDigest, unknown);
    ifd0.setBytes(tag::RawDataUniqueID, unknown);
}

}  // namespace

std::optional<size_t> rawImageIndex(const DngTree& tree) {
    if (holdsRawImage(tree.ifd0.data)) return 0;
    for (size_t i = 0; i < tree.subIfds.size(); ++i)
        if (holdsRawImage(tree.subIfds[i].data)) return i + 1;
    return std::nullopt;
}

const ImageDirectory& imageAt(const DngTree& tree, size_t index) {
    return index == 0 ? tree.ifd0 : tree.subIfds.at(index - 1);
}

DngLayout layOutDng(DngTree source) {
    DngLayout layout{std::move(source), {}, {}, std::nullopt, 0, 0, 0};
    DngTree& tree = layout.tree;
    std::vector<ImageDirectory*> images{&tree.ifd0};
    for (ImageDirectory& sub : tree.subIfds) images.push_back(&sub);
    for (ImageDirectory* image : images) setStorageEntries(*image);
    layout.rawImage = rawImageIndex(tree);
    if (layout.rawImage) addDigestRoom(tree.ifd0);
    std::vector<uint32_t> subAt(tree.subIfds.size(), 0);
    setPointers(tree, subAt, 0);

    // The directories and their values.
    std::vector<Offsets> values(images.size());
    uint64_t pos = placeValues(tree.ifd0, sizeof kDngHeader + directoryBytes(tree.ifd0), values[0]);
    for (size_t i = 0; i < tree.subIfds.size(); ++i) {
        subAt[i] = static_cast<uint32_t>(pos);
        pos = placeValues(tree.subIfds[i], pos + directoryBytes(tree.subIfds[i]), values[i + 1]);
    }
    const auto exifAt = static_cast<uint32_t>(pos);
    Offsets exifValues;
    pos = placeValues(tree.exif, pos + directoryBytes(tree.exif), exifValues);
    setPointers(tree, subAt, exifAt);

    // The image blocks.
    for (ImageDirectory* image : images) {
        layout.blockOffsets.push_back(pos);
        setBlockOffset(*image, pos);
        pos += blockLength(image->data);
    }
    if (layout.rawImage) {
        pos += pos % 2;
        layout.rawImageDigestAt = static_cast<uint32_t>(pos);
        layout.rawDataUniqueIdAt = static_cast<uint32_t>(pos + kDigestBytes);
        values[0][tag::NewRawImageDigest] = layout.rawImageDigestAt;
        values[0][tag::RawDataUniqueID] = layout.rawDataUniqueIdAt;
        pos += 2 * kDigestBytes;
    }
    layout.fileSize = pos;

    std::vector<uint8_t>& head = layout.head;
    head.assign(kDngHeader, kDngHeader + sizeof kDngHeader);
    for (size_t i = 0; i < images.size(); ++i) appendDirectory(head, *images[i], values[i]);
    appendDirectory(head, tree.exif, exifValues);
    return layout;
}
