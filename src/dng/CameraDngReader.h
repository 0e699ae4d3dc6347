#pragma once
// The reading of a DNG file that the camera wrote itself: its three
// directories, its two image blocks and the values the repair needs.
//
// The camera's file may be the only copy of the picture and the repaired
// file usually replaces it. So nothing of the camera's layout is trusted
// before it has been checked: a file that cannot be read completely and
// consistently is refused as damaged, and the file is read whole and closed
// before anything is written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/UninitialisedBuffer.h"
#include "dng/DngTree.h"
#include "exif/MakerNote.h"
#include "io/ByteReader.h"
#include "io/RandomAccessInput.h"

struct CameraDng {
    DngTree tree;                  // the strips already made one block each; no image data attached
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> preview;  // RGB preview, as stored
    ByteBuffer codes;              // one 8-bit code per raw pixel
    std::vector<uint16_t> table;   // code -> linear value
    std::optional<uint16_t> iso;   // first ISOSpeedRatings value, if any
    CameraMakerNote makerNote;
};

// Reads the directory at offset of the whole file's bytes into dir (an entry
// whose number is already present is replaced). Returns the offset just
// after its last entry, where the next-directory offset lies; or nothing
// when the directory is damaged: cut off by the end of the file, an entry
// whose type is outside 1 to 10, a value that does not lie wholly inside the
// file, or values that together are larger than the file (they must
// overlap). Reading stops at the damaged entry.
[[nodiscard]] std::optional<uint32_t> readDirectory(const io::ByteReader& file, uint32_t offset,
                                                    tiff::TiffDirectory& dir);

// Reads folder + fileName. Failures name fileName: 19 when the file is not a
// camera DNG, 17 when it is unreadable or damaged.
[[nodiscard]] Expected<CameraDng> readCameraDng(const std::string& folder, const std::string& fileName);

// The same for a file already open (or bytes that stand for it), named
// fileName: 17 when fewer bytes can be read than its length promised.
[[nodiscard]] Expected<CameraDng> readCameraDng(const io::RandomAccessInput& file, const std::string& fileName);

// The same for the file's bytes, named fileName. The reader makes no
// assumption on the file's size (the folder scan does): a small file of the
// camera's layout with a tiny raw image reads as well.
[[nodiscard]] Expected<CameraDng> readCameraDngBytes(ByteBuffer bytes, const std::string& fileName);

// The camera's tree with its two images attached: the preview in IFD0, the
// codes in the SubIFD. The blocks refer to dng's buffers, which must outlive
// the tree's writing.
[[nodiscard]] DngTree treeWithImages(const CameraDng& dng);
