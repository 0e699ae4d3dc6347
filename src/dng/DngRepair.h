#pragma once
// The steps of the repair of a camera DNG besides reading and writing: the
// 8-bit codes to linear values and back, the marker of a dark field already
// corrected, and the metadata fixes.
#include <cstddef>
#include <cstdint>
#include <vector>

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
