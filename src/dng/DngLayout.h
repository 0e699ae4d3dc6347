#pragma once
// The layout of a DNG file: a little-endian TIFF file with the header, the
// directories and their values first, then the preview (with one) and the
// raw image (one block, or its tiles). Only the layout knows offsets.
#include <cstdint>
#include <vector>

#include "dng/DngTree.h"
#include "dng/RawTiles.h"

struct DngLayout {
    DngTree tree;                // the directories with their pointer tags and strip offsets set
    std::vector<uint8_t> head;   // the bytes before the first image block
    uint64_t previewOffset = 0;  // with a preview
    uint64_t rawOffset = 0;
    uint64_t fileSize = 0;
};

// The file header: "II", 42, first directory at offset 8.
inline constexpr uint8_t kDngHeader[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};

// Lays out tree for a raw image of rawLength bytes. The pointer tags
// (SubIFDs, ExifIFD) and strip offsets are set before any offset is
// computed, so they hold their final number of entries even when the tree
// was read from a file that lacked one. Each directory's out-of-line values
// follow it in tag order, each at an even offset.
[[nodiscard]] DngLayout layOutDng(const DngTree& tree, uint64_t rawLength);

// The same with the raw image in lossless JPEG tiles, one after another in
// their order: the raw directory's strip entries give way to Compression 7
// and the tile entries.
[[nodiscard]] DngLayout layOutTiledDng(const DngTree& tree, const RawTiles& tiles);
