#include "dng/DngLayout.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/M8Geometry.h"
#include "tiff/EntryWalker.h"
#include "tiff/LittleEndian.h"
#include "tiff/Tags.h"

namespace {

using tiff::TiffDirectory;
using tiff::put16;
using tiff::put32;

constexpr uint32_t kDirectoryFixedBytes = 2 + 4;  // entry count and next-directory offset

using Offsets = std::map<uint16_t, uint32_t>;  // tag -> offset of its out-of-line value

uint64_t directoryBytes(const TiffDirectory& dir) {
    return kDirectoryFixedBytes + tiff::kEntryBytes * uint64_t(dir.size());
}

bool isInline(const tiff::TiffEntry& entry) { return entry.bytes.size() <= tiff::kInlineBytes; }

uint64_t paddedLength(const tiff::TiffEntry& entry) { return entry.bytes.size() + entry.bytes.size() % 2; }

// Places the out-of-line values of a directory from pos on, in tag order,
// each at an even offset. Returns the position after the last one.
uint64_t placeValues(const TiffDirectory& dir, uint64_t pos, Offsets& offsets) {
    for (const auto& [number, entry] : dir) {
        if (isInline(entry)) continue;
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
        if (isInline(entry)) continue;
        const size_t at = offsets.at(number);
        if (out.size() < at + paddedLength(entry)) out.resize(at + paddedLength(entry), 0);
        std::memcpy(out.data() + at, entry.bytes.data(), entry.bytes.size());
    }
}

// The raw directory's tiles in place of its strip: lossless JPEG, the tile
// size, and the tile tables at their final length with offsets still 0.
void useTiles(TiffDirectory& raw, const RawTiles& tiles) {
    raw.erase(tag::StripOffsets);
    raw.erase(tag::RowsPerStrip);
    raw.erase(tag::StripByteCounts);
    raw.setShort(tag::Compression, 7);  // lossless JPEG
    raw.setLong(tag::TileWidth, tiles.tileWidth);
    raw.setLong(tag::TileLength, tiles.tileLength);
    std::vector<uint32_t> counts;
    counts.reserve(tiles.streams.size());
    for (const auto& stream : tiles.streams) counts.push_back(static_cast<uint32_t>(stream.size()));
    raw.setLongs(tag::TileOffsets, std::vector<uint32_t>(counts.size(), 0));
    raw.setLongs(tag::TileByteCounts, counts);
}

// The tiles follow one another from offset at, in their order.
void placeTiles(TiffDirectory& raw, uint64_t at, const RawTiles& tiles) {
    std::vector<uint32_t> offsets;
    offsets.reserve(tiles.streams.size());
    for (const auto& stream : tiles.streams) {
        offsets.push_back(static_cast<uint32_t>(at));
        at += stream.size();
    }
    raw.setLongs(tag::TileOffsets, offsets);
}

// The raw image in one strip of rawLength bytes, or in tiles.
DngLayout layOut(const DngTree& source, uint64_t rawLength, const RawTiles* tiles) {
    DngLayout layout{source, {}, 0, 0, 0};
    DngTree& tree = layout.tree;
    const bool preview = tree.hasPreview();
    TiffDirectory& raw = tree.rawDirectory();
    if (tiles != nullptr)
        useTiles(raw, *tiles);
    else
        raw.setLong(tag::StripOffsets, 0);
    tree.ifd0.setLong(tag::ExifIFD, 0);
    if (preview) {
        tree.ifd0.setLong(tag::SubIFDs, 0);
        tree.ifd0.setLong(tag::StripOffsets, 0);
    }

    Offsets ifd0Values, subValues, exifValues;
    uint64_t pos = sizeof kDngHeader + directoryBytes(tree.ifd0);
    pos = placeValues(tree.ifd0, pos, ifd0Values);
    uint64_t subAt = 0;
    if (preview) {
        subAt = pos;
        tree.ifd0.setLong(tag::SubIFDs, static_cast<uint32_t>(subAt));
        pos = placeValues(*tree.subIfd, pos + directoryBytes(*tree.subIfd), subValues);
    }
    const uint64_t exifAt = pos;
    tree.ifd0.setLong(tag::ExifIFD, static_cast<uint32_t>(exifAt));
    pos = placeValues(tree.exif, pos + directoryBytes(tree.exif), exifValues);
    if (preview) {
        layout.previewOffset = pos;
        tree.ifd0.setLong(tag::StripOffsets, static_cast<uint32_t>(pos));
        pos += m8::kPreviewBytes;
    }
    layout.rawOffset = pos;
    if (tiles != nullptr)
        placeTiles(raw, pos, *tiles);
    else
        raw.setLong(tag::StripOffsets, static_cast<uint32_t>(pos));
    layout.fileSize = pos + rawLength;

    std::vector<uint8_t>& head = layout.head;
    head.assign(kDngHeader, kDngHeader + sizeof kDngHeader);
    appendDirectory(head, tree.ifd0, ifd0Values);
    if (preview) appendDirectory(head, *tree.subIfd, subValues);
    appendDirectory(head, tree.exif, exifValues);
    return layout;
}

}  // namespace

DngLayout layOutDng(const DngTree& tree, uint64_t rawLength) { return layOut(tree, rawLength, nullptr); }

DngLayout layOutTiledDng(const DngTree& tree, const RawTiles& tiles) {
    return layOut(tree, tiles.byteCount(), &tiles);
}
