/*
 * Turns a flat-field grid into DNG opcode bytes and stores them with the raw image they belong to.
 * addFlatFieldOpcodes finds the raw directory, takes the image's size from it, has the list
 * encoded and then raises the versions in IFD0. Both checks that can fail come before the first
 * change, so a false result leaves the tree as it was.
 */
#include "dng/GainMapOpcodes.h"

#include <algorithm>
#include <cstring>

#include "dng/DngVersion.h"
#include "tiff/Tags.h"

namespace {

constexpr uint32_t kGainMapId = 9;
constexpr uint32_t kDng13 = 0x01030000;
constexpr uint32_t kOptional = 1;
// Top, Left, Bottom, Right, Plane, Planes, RowPitch, ColPitch, MapPointsV,
// MapPointsH (4 bytes each), the map's spacing and origin (8 each), MapPlanes.
constexpr uint32_t kGainMapHeadBytes = 10 * 4 + 4 * 8 + 4;

class BigEndianBytes {
public:
    void u32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    }
    void f64(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(uint32_t(bits >> 32));
        u32(uint32_t(bits));
    }
    void f32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

std::vector<uint8_t> gainMapOpcodeList(const FlatFieldGrid& grid, FrameKind kind, uint32_t width, uint32_t height) {
    const GridPlacement placement = gridPlacement(grid, kind, int(width), int(height));
    const uint32_t points = uint32_t(grid.rows) * uint32_t(grid.columns);
    BigEndianBytes out;
    out.u32(kCfaPositions);
    for (int p = 0; p < kCfaPositions; ++p) {
        out.u32(kGainMapId);
        out.u32(kDng13);
        out.u32(kOptional);
        // Counts the parameter bytes after this field, not the 16 bytes of opcode header: a 3 by 4
        // grid has 12 points, so 76 + 4 * 12 = 124. The gains written below must number rows *
        // columns, or the next opcode would not start where a reader looks for it.
        out.u32(kGainMapHeadBytes + 4 * points);
        // Positions 0 to 3 start at row and column (0,0), (0,1), (1,0) and (1,1).
        out.u32(uint32_t(p / 2));  // Top
        out.u32(uint32_t(p % 2));  // Left
        out.u32(height);
        out.u32(width);
        out.u32(0);  // Plane
        out.u32(1);  // Planes
        out.u32(2);  // RowPitch
        out.u32(2);  // ColPitch
        out.u32(uint32_t(grid.rows));
        out.u32(uint32_t(grid.columns));
        out.f64(placement.spacingV);
        out.f64(placement.spacingH);
        out.f64(placement.originV);
        out.f64(placement.originH);
        out.u32(1);  // MapPlanes
        for (float gain : grid.gains[size_t(p)]) out.f32(gain);
    }
    return out.bytes;
}

ImageDirectory* rawImageDirectory(DngTree& tree) {
    // A directory without NewSubFileType counts as 0, the TIFF default, and so is taken as the raw
    // image.
    if (tree.ifd0.firstUnsigned(tag::NewSubFileType).value_or(0) == 0) return &tree.ifd0;
    for (ImageDirectory& sub : tree.subIfds)
        if (sub.firstUnsigned(tag::NewSubFileType).value_or(0) == 0) return &sub;
    return nullptr;
}

bool addFlatFieldOpcodes(DngTree& tree, const FlatFieldGrid& grid, FrameKind kind) {
    ImageDirectory* raw = rawImageDirectory(tree);
    if (raw == nullptr) return false;
    const auto width = raw->firstUnsigned(tag::ImageWidth).value_or(0);
    const auto height = raw->firstUnsigned(tag::ImageLength).value_or(0);
    if (width == 0 || height == 0) return false;
    raw->setRaw(tag::OpcodeList2, tiff::typeCode(tiff::FieldType::Undefined),
                gainMapOpcodeList(grid, kind, width, height));
    // A reader that does not apply the maps shows the picture wrongly.
    raiseDngVersions(tree.ifd0, {1, 3, 0, 0}, {1, 3, 0, 0});
    return true;
}
