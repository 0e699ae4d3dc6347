#pragma once
// What the raw decoders that are not ours give back: the single-channel
// TIFF they write, read into memory, and where the DNG SDK's validator is.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct GreyImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> samples;  // row after row
};

// The samples of a TIFF of one 8- or 16-bit channel, uncompressed, in
// strips or tiles (as LibRaw, dcraw and the DNG SDK write them). An empty
// image when the file is not such a TIFF.
[[nodiscard]] GreyImage readGreyTiff(const std::filesystem::path& file);

// "" when got has want's size and samples, else what differs first.
[[nodiscard]] std::string sampleDifference(const GreyImage& got, const GreyImage& want);

// The DNG SDK's validator: ../shared/tools/dng_validate from the project's
// root, or on PATH. Empty when there is none.
[[nodiscard]] std::filesystem::path dngValidatePath();

}  // namespace testsupport
