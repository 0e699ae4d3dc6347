#pragma once
// The layout of a DNG file: a little-endian TIFF file with the header, the
// directories and their values first (IFD0, each SubIFD, the EXIF
// directory), then the image blocks in the same order (IFD0's, then each
// SubIFD's). Only the layout knows offsets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dng/DngTree.h"

struct DngLayout {
    DngTree tree;                        // with every pointer, storage entry and offset set
    std::vector<uint8_t> head;           // the bytes before the first image block
    std::vector<uint64_t> blockOffsets;  // IFD0's block, then each SubIFD's
    // The raw image's place among the image directories (0 for IFD0, 1 for
    // the first SubIFD, ...), and where its digest entries' values lie:
    // after the blocks, at an even offset, where the writer appends them
    // once the raw image is written; fileSize counts them.
    std::optional<size_t> rawImage;
    uint32_t rawImageDigestAt = 0;
    uint32_t rawDataUniqueIdAt = 0;
    uint64_t fileSize = 0;
};

// The file header: "II", 42, first directory at offset 8.
inline constexpr uint8_t kDngHeader[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};

// Lays out tree with its image blocks. Each image directory's storage
// entries are set from its block before any offset is computed (a strip:
// StripOffsets and StripByteCounts; tiles: Compression 7 and the tile
// entries in place of the strip entries; a JPEG stream: Compression 7 and
// one strip), and so are the pointer tags (SubIFDs, ExifIFD), so that they
// hold their final number of values even when the tree was read from a file
// that lacked one. A tree with a raw image (a raw mosaic strip, or tiles)
// gets IFD0's NewRawImageDigest and RawDataUniqueID, whose 16 bytes each
// the writer appends after the blocks. Each directory's other out-of-line
// values follow it in tag order, each at an even offset.
[[nodiscard]] DngLayout layOutDng(DngTree tree);

// The raw image's place among tree's image directories (as
// DngLayout::rawImage), or nothing for a tree without one.
[[nodiscard]] std::optional<size_t> rawImageIndex(const DngTree& tree);

// Image directory index of tree: IFD0 for 0, else SubIFD index - 1.
[[nodiscard]] const ImageDirectory& imageAt(const DngTree& tree, size_t index);
