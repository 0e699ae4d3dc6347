/*
 * Checks the opcode list built from a flat-field grid, first as bytes and then inside a DNG tree.
 * The first test decodes the list with the big-endian readers below and compares it with
 * hand-computed fields. The second takes that builder's output as its reference for what is stored
 * in the raw image's directory, and also checks the version tags. Both use the same small grid.
 */
#include "dng/GainMapOpcodes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tiff/Tags.h"

namespace {

uint32_t big32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift, since a promoted int could overflow at 24 bits. The
    // at() calls throw on a list that is too short instead of reading past it.
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}
double bigDouble(const std::vector<uint8_t>& b, size_t at) {
    const uint64_t bits = uint64_t(big32(b, at)) << 32 | big32(b, at + 4);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
float bigFloat(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = big32(b, at);
    float v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

FlatFieldGrid smallGrid() {
    FlatFieldGrid grid;
    grid.rows = 2;
    grid.columns = 3;
    for (int p = 0; p < kCfaPositions; ++p)
        for (int k = 0; k < 6; ++k) grid.gains[size_t(p)].push_back(1.0f + 0.125f * float(p) + 0.5f * float(k));
    return grid;
}

TEST(GainMapOpcodes, FourMapsOnePerPositionBigEndian) {
    const FlatFieldGrid grid = smallGrid();
    const std::vector<uint8_t> list = gainMapOpcodeList(grid, FrameKind::RawFrame, 3968, 2646);
    constexpr size_t kOpcodeBytes = 16 + 76 + 4 * 6;
    // A count of 4 bytes, then four opcodes of 116 bytes: 468 in all.
    ASSERT_EQ(list.size(), 4 + 4 * kOpcodeBytes);
    EXPECT_EQ(big32(list, 0), 4u);
    for (int p = 0; p < kCfaPositions; ++p) {
        const size_t at = 4 + size_t(p) * kOpcodeBytes;
        SCOPED_TRACE(p);
        EXPECT_EQ(big32(list, at), 9u);               // GainMap
        EXPECT_EQ(big32(list, at + 4), 0x01030000u);  // DNG 1.3
        EXPECT_EQ(big32(list, at + 8), 1u);           // optional
        EXPECT_EQ(big32(list, at + 12), 76u + 24u);
        const size_t q = at + 16;
        // Position 2 starts at row 1, column 0. Height comes before width here, the reverse of the
        // call's arguments.
        const uint32_t want[10] = {uint32_t(p / 2), uint32_t(p % 2), 2646, 3968, 0, 1, 2, 2, 2, 3};
        for (size_t k = 0; k < 10; ++k) EXPECT_EQ(big32(list, q + 4 * k), want[k]) << k;
        EXPECT_DOUBLE_EQ(bigDouble(list, q + 40), 1.0);  // spacing down: one step over the height
        EXPECT_DOUBLE_EQ(bigDouble(list, q + 48), 0.5);  // across: two steps
        EXPECT_DOUBLE_EQ(bigDouble(list, q + 56), 0.0);
        EXPECT_DOUBLE_EQ(bigDouble(list, q + 64), 0.0);
        EXPECT_EQ(big32(list, q + 72), 1u);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(bigFloat(list, q + 76 + 4 * size_t(k)), grid.gains[size_t(p)][size_t(k)]);
    }
    // A camera DNG's image is the middle of the frame the grid covers: the
    // grid begins before its first pixel and ends after its last one.
    const std::vector<uint8_t> cut = gainMapOpcodeList(grid, FrameKind::CameraDng, 3920, 2638);
    // Offsets are fractions of the image, not of the frame: 6 rows lie above it and 2646 - 2638 -
    // 6 = 2 below, while the 48 spare columns split 24 and 24.
    EXPECT_DOUBLE_EQ(bigDouble(cut, 4 + 16 + 56), -6.0 / 2638);
    EXPECT_DOUBLE_EQ(bigDouble(cut, 4 + 16 + 64), -24.0 / 3920);
    EXPECT_DOUBLE_EQ(bigDouble(cut, 4 + 16 + 40), 2646.0 / 2638);
    EXPECT_DOUBLE_EQ(bigDouble(cut, 4 + 16 + 48), 3968.0 / 3920 / 2);
}

TEST(GainMapOpcodes, GoIntoTheRawImagesDirectoryWithDng13) {
    struct Case {
        const char* name;
        bool rawInSubIfd;
        std::vector<uint8_t> version;  // empty: none
        std::vector<uint8_t> wantVersion, wantBackward;
    };
    // A version below 1.3 or an absent one becomes 1.3; a higher one stays, and the backward
    // version follows it.
    const std::vector<Case> cases = {
        {"a camera DNG", true, {1, 0, 0, 0}, {1, 3, 0, 0}, {1, 3, 0, 0}},
        {"a conversion", false, {1, 4, 0, 0}, {1, 4, 0, 0}, {1, 4, 0, 0}},
        {"no version", true, {}, {1, 3, 0, 0}, {1, 3, 0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DngTree tree;
        ImageDirectory* raw = &tree.ifd0;
        if (test.rawInSubIfd) {
            tree.ifd0.setLong(tag::NewSubFileType, 1);
            raw = &tree.subIfds.emplace_back();
        }
        raw->setLong(tag::NewSubFileType, 0);
        raw->setLong(tag::ImageWidth, 3920);
        raw->setLong(tag::ImageLength, 2638);
        if (!test.version.empty()) tree.ifd0.setBytes(tag::DNGVersion, test.version);
        ASSERT_TRUE(addFlatFieldOpcodes(tree, smallGrid(), FrameKind::CameraDng));
        ASSERT_NE(raw->find(tag::OpcodeList2), nullptr);
        EXPECT_EQ(raw->find(tag::OpcodeList2)->bytes, gainMapOpcodeList(smallGrid(), FrameKind::CameraDng, 3920, 2638));
        EXPECT_EQ(tree.ifd0.find(tag::DNGVersion)->bytes, test.wantVersion);
        EXPECT_EQ(tree.ifd0.find(tag::DNGBackwardVersion)->bytes, test.wantBackward);
    }
    // With no directory of subfile type 0 the call fails and adds no version.
    DngTree noRaw;
    noRaw.ifd0.setLong(tag::NewSubFileType, 1);
    EXPECT_FALSE(addFlatFieldOpcodes(noRaw, smallGrid(), FrameKind::RawFrame));
    EXPECT_TRUE(noRaw.ifd0.find(tag::DNGVersion) == nullptr);
}

}  // namespace
