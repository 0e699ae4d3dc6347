#pragma once
// The steps of the repair of a camera DNG besides reading and writing: the
// 8-bit codes to linear values and back, the marker of a dark field already
// corrected, and the metadata fixes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Compiler.h"
#include "core/UninitialisedBuffer.h"
#include "dng/CameraDngReader.h"
#include "dng/DngTree.h"
#include "exif/MakerNote.h"
#include "lens/LensChoice.h"

// The linear values of the pixels begin..end (row-major indices), through
// the file's table, into linear, which holds one value per code.
void lineariseRange(const CameraDng& image, uint16_t* linear, size_t begin, size_t end);

// The codes of the corrected pixels begin..end, in place of the camera's
// codes. A value that no correction changed keeps the camera's code (so
// pixels left out keep theirs); a changed one gets the integer part of the
// square root of 4 x value, limited to 255 (values above 16383).
void encodeRange(const uint16_t* linear, const std::vector<uint16_t>& table, ByteBuffer& codes, size_t begin,
                 size_t end);

// The code of one corrected pixel whose camera code was cameraCode, as
// encodeRange gives it.
[[nodiscard]] uint8_t codeOfCorrected(uint16_t value, uint8_t cameraCode, const std::vector<uint16_t>& table);

// The codes the dark field fix's standard mode gives a camera DNG, with no
// linear image: the result of making each pixel linear, lowering it by its
// drop (kept in 0..65535) and encoding it with encodeRange.
//
// The new code depends only on the camera code and the drop. For the
// camera's own table, floor(c x c / 4), it is worked out from the two on
// many pixels at once where the processor allows it (AVX2 or AVX-512, at
// most unit); for any other table, or without either, it is looked up: one
// table of 256 codes per drop that the image's columns use (each column's
// whole drop and one more), one byte read per pixel. Every way gives the
// same codes.
class DroppedCodes {
public:
    DroppedCodes(const std::vector<uint16_t>& table, const std::vector<int32_t>& wholeDrops,
                 core::VectorUnit unit = core::widestVectorUnit());

    // The codes of one row in place: column x's camera code lowered by
    // wholeDrops[x] + roundUps[x] (a flag of 0 or 1).
    void encodeRow(uint8_t* codes, const uint8_t* roundUps) const;

private:
    void lookUpRow(uint8_t* codes, const uint8_t* roundUps) const;

    std::vector<uint16_t> table_;
    std::vector<int32_t> wholeDrops_;
    // The vector unit that works the new codes out; none when they are
    // looked up.
    core::VectorUnit unit_ = core::VectorUnit::None;
    // 256 codes for each drop the columns use, in increasing order of drop:
    // a column's whole drop plus one is always the very next table.
    std::vector<uint8_t> tables_;
    // Where each column's table of its whole drop begins.
    std::vector<uint32_t> columnTable_;
};

// The marker of an earlier repair in IFD0's HostComputer: the dark field is
// corrected once only.
[[nodiscard]] bool hasRepairMarker(const DngTree& tree);
void addRepairMarker(DngTree& tree);

// The lens (for a wanted lens found in the database: its EXIF entries and
// IFD0's LensInfo) or the camera's own f-number estimate (without -l or for
// an uncoded lens), MakerNoteSafety, the exposure bias in thirds of a stop,
// the exact short exposure times and, where the EXIF directory lacks it, the
// shooting time as its DateTimeOriginal. Every other entry stays exactly as
// read.
void fixRepairMetadata(DngTree& tree, const CameraMakerNote& makerNote, const LensChoice& lens);
