/*
 * Reads an uncompressed TIFF with one channel of 8 or 16 bits into a flat array, row by row, so
 * that tests can compare images sample by sample. readGreyTiff collects the tags of the first
 * directory, then copies strips and tiles through the same loop; sampleDifference puts the
 * mismatch of two such images into words. Values that cannot be read count as 0. The last function
 * looks for an external checking program.
 */
#include "support/GreyImage.h"

#include <map>

#include "io/ByteReader.h"
#include "io/FileIO.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace testsupport {

GreyImage readGreyTiff(const fs::path& file) {
    GreyImage out;
    std::vector<uint8_t> data;
    if (!io::readWholeFile(file.string(), data) || data.size() < 8) return out;
    io::ByteReader f(data, io::ByteOrder::Little);
    if (data[0] == 'M') f = f.withOrder(io::ByteOrder::Big);
    const uint32_t ifd = f.u32(4).value_or(0);
    const uint16_t n = f.u16(ifd).value_or(0);
    // Values that fit into four bytes stand in the entry itself; otherwise that field holds their
    // offset. Two 16-bit values (4 bytes) are inline, three (6 bytes) are not.
    auto valuesOf = [&](uint64_t entry) {
        const uint16_t type = f.u16(entry + 2).value_or(0);
        const uint32_t count = f.u32(entry + 4).value_or(0);
        const uint32_t size = type == 3 ? 2 : 4;
        const uint64_t at = uint64_t(count) * size <= 4 ? entry + 8 : f.u32(entry + 8).value_or(0);
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < count; ++i)
            v.push_back(size == 2 ? f.u16(at + 2 * i).value_or(0) : f.u32(at + 4 * i).value_or(0));
        return v;
    };
    std::map<uint16_t, std::vector<uint32_t>> tags;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t entry = ifd + 2 + 12ull * i;
        tags[f.u16(entry).value_or(0)] = valuesOf(entry);
    }
    auto one = [&](uint16_t tag, uint32_t missing) { return tags.count(tag) ? tags[tag].at(0) : missing; };
    const uint32_t bytesPerSample = one(258, 0) / 8;
    // Returning before the size is set leaves the image as it was constructed.
    if ((bytesPerSample != 1 && bytesPerSample != 2) || one(277, 1) != 1 || one(259, 1) != 1) return out;
    out.width = one(256, 0);
    out.height = one(257, 0);
    out.samples.assign(size_t(out.width) * out.height, 0);
    const bool tiled = tags.count(324) != 0;
    const uint32_t pieceWidth = tiled ? one(322, 0) : out.width;
    const uint32_t pieceLength = tiled ? one(323, 0) : one(278, out.height);
    const std::vector<uint32_t> pieces = tiled ? tags[324] : tags[273];
    // Rounded up, so a width of 100 with tiles of 64 gives 2 across. Strips use 1, which makes
    // left 0 and top grow with each piece.
    const uint32_t across = tiled && pieceWidth != 0 ? (out.width + pieceWidth - 1) / pieceWidth : 1;
    for (size_t p = 0; p < pieces.size(); ++p) {
        const uint32_t left = uint32_t(p % across) * pieceWidth, top = uint32_t(p / across) * pieceLength;
        // Tiles at the edge are padded to full size: in a width of 100 the second tile of 64 gives
        // only 36 columns, while its rows stay 64 samples apart.
        for (uint32_t r = 0; r < pieceLength && top + r < out.height; ++r)
            for (uint32_t c = 0; c < pieceWidth && left + c < out.width; ++c) {
                const uint64_t at = pieces[p] + bytesPerSample * (uint64_t(r) * pieceWidth + c);
                out.samples[size_t(top + r) * out.width + left + c] =
                    bytesPerSample == 2 ? f.u16(at).value_or(0) : f.u8(at).value_or(0);
            }
    }
    return out;
}

std::string sampleDifference(const GreyImage& got, const GreyImage& want) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + " for " +
               std::to_string(want.width) + " x " + std::to_string(want.height);
    size_t differing = 0, first = 0;
    // The count goes up at each mismatch, but only the first one sets the index.
    for (size_t i = 0; i < want.samples.size(); ++i)
        if (got.samples[i] != want.samples[i] && differing++ == 0) first = i;
    if (differing == 0) return "";
    return std::to_string(differing) + " samples differ, the first at row " + std::to_string(first / want.width) +
           " col " + std::to_string(first % want.width) + ": " + std::to_string(got.samples[first]) + " for " +
           std::to_string(want.samples[first]);
}

fs::path dngValidatePath() {
#ifdef _WIN32
    return {};  // a Linux program
#endif
    // Four steps up from this source file lead to the folder that contains the project folder.
    const fs::path beside = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "shared" /
                            "tools" / "dng_validate";
    if (fs::exists(beside)) return beside;
    return haveTool("dng_validate") ? fs::path("dng_validate") : fs::path();
}

}  // namespace testsupport
