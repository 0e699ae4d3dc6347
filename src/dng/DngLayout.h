#pragma once
// The layout of a DNG file: a little-endian TIFF file with the header, the
// directories and their values first (IFD0, each SubIFD, the EXIF
// directory), then the image blocks in the same order (IFD0's, then each
// SubIFD's). Only the layout knows offsets.
#include <cstdint>
#include <vector>

#include "dng/DngTree.h"

struct DngLayout {
    DngTree tree;                        // with every pointer, storage entry and offset set
    std::vector<uint8_t> head;           // the bytes before the first image block
    std::vector<uint64_t> blockOffsets;  // IFD0's block, then each SubIFD's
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
// that lacked one. Each directory's out-of-line values follow it in tag
// order, each at an even offset.
[[nodiscard]] DngLayout layOutDng(DngTree tree);
