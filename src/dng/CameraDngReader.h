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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/Scheduler.h"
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
    ByteBuffer codes;              // one 8-bit code per raw pixel; empty while codesInFile
    uint64_t codesOffset = 0;      // where the codes lie in the file
    bool codesInFile = false;      // left in the file, for a CameraCodeStream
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

// The same for a file already open, leaving the codes in the file
// (codesInFile) where the directories and their values lie in its first
// kilobytes, as the camera writes them; a file of any other layout is read
// whole. The same failures, with one more: a file cut short after its start
// was read fails as its codes are streamed.
[[nodiscard]] Expected<CameraDng> readCameraDngLeavingCodes(const io::RandomAccessInput& file,
                                                            const std::string& fileName);

// The codes that readCameraDngLeavingCodes left in file read into
// dng.codes, straight into a buffer of their own size, in pieces on the
// threads of scheduler where there is one; nothing for codes already there.
// 17, named fileName, when the file gives fewer bytes than its length
// promised.
[[nodiscard]] MaybeFailure readCodesWhole(const io::RandomAccessInput& file, CameraDng& dng,
                                          const std::string& fileName, Scheduler* scheduler = nullptr);

// The codes of a camera DNG read from its still open file a block of rows at
// a time as the repaired file is written: a block stays valid until the call
// after its next one, so that it is digested while the next one is written.
// With a scheduler, each next block is read on its threads while the block
// before is written (three blocks in turn). A file that gives fewer bytes
// than its length promised fails with 17, named fileName.
class CameraCodeStream {
public:
    CameraCodeStream(const io::RandomAccessInput& file, const CameraDng& dng, std::string fileName,
                     Scheduler* scheduler = nullptr);

    // What changes each block's codes once they are read, before the block
    // is given: work(band, top, bandRows, first, end) on band, the codes of
    // rows top to top + bandRows - 1, which are the block's rows first..end
    // and, where the image has them, the row above and the row below it.
    // Set before the first block is asked for.
    using BlockWork = std::function<void(uint8_t* band, size_t top, size_t bandRows, size_t first, size_t end)>;
    void setBlockWork(BlockWork work) { work_ = std::move(work); }

    [[nodiscard]] size_t rowsPerBlock() const { return rowsPerBlock_; }
    // Rows first to first + count - 1 (count at most rowsPerBlock).
    [[nodiscard]] Expected<const uint8_t*> rows(size_t first, size_t count);

private:
    // Rows first to first + count - 1 in bytes from row top on, once read is
    // true (top lies a row above first where the block work reads it).
    struct Block {
        ByteBuffer bytes;
        size_t top = 0;
        size_t first = 0;
        size_t count = 0;
        bool read = false;
    };
    void readInto(Block& block, size_t first, size_t count) const;

    const io::RandomAccessInput& file_;
    std::string fileName_;
    uint64_t offset_;
    size_t width_;
    size_t height_;
    size_t rowsPerBlock_;
    Scheduler* scheduler_;
    Block blocks_[3];
    unsigned turn_ = 0;  // the block rows gave last
    BlockWork work_;
    std::function<void(size_t)> readAhead_;
    // Last: it ends, waiting for the block being read, before the blocks do.
    std::optional<Scheduler::Group> ahead_;
};

// The camera's tree with its two images attached: the preview in IFD0, the
// codes in the SubIFD. The blocks refer to dng's buffers, which must outlive
// the tree's writing.
[[nodiscard]] DngTree treeWithImages(const CameraDng& dng);

// The same with the codes taken from their stream as the file is written;
// codes must outlive the tree's writing.
[[nodiscard]] DngTree treeWithStreamedCodes(const CameraDng& dng, CameraCodeStream& codes);
