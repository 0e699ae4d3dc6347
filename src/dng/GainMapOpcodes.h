#pragma once
// A flat field in a DNG: four GainMap opcodes, one for each colour-filter
// position, in the raw image's OpcodeList2, which raw developers apply to
// the linear values (between black and white level) before they
// demosaic. The raw samples stay as they are.
#include <cstdint>
#include <vector>

#include "dng/DngTree.h"
#include "sensor/FlatField.h"

// The OpcodeList2 value of the grid on an image of this kind and size: the
// opcodes' count, then four GainMap opcodes (id 9, DNG 1.3, optional, so
// that a reader that cannot apply one still reads the file), each for the
// whole image from its position's first row and column with a pitch of 2,
// the grid's points where gridPlacement puts them. All of it big-endian,
// as the DNG format has opcodes whatever the file's byte order.
[[nodiscard]] std::vector<uint8_t> gainMapOpcodeList(const FlatFieldGrid& grid, FrameKind kind, uint32_t width,
                                                     uint32_t height);

// The directory of the tree's raw image (NewSubFileType 0): IFD0 or a
// SubIFD; null when there is none.
[[nodiscard]] ImageDirectory* rawImageDirectory(DngTree& tree);

// Puts the grid's opcodes into the raw image's directory, for an image of
// that kind, and makes IFD0's DNGVersion and DNGBackwardVersion at least
// 1.3.0.0, the version that defined the opcodes. False when the tree has no
// raw image (nothing is changed).
bool addFlatFieldOpcodes(DngTree& tree, const FlatFieldGrid& grid, FrameKind kind);
