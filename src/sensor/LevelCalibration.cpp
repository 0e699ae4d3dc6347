/*
 * Sums a raw mosaic's usable rows in integers, per column for the offsets and as one bright count
 * for the dark frame test; measuring does not itself check that the frame is dark.
 */
#include "sensor/LevelCalibration.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

std::vector<float> measureColumnLevels(const ImageView& image) {
    const size_t columns = static_cast<size_t>(std::max(image.width, 0));
    std::vector<float> offsets(columns, 0.0f);
    const int rows = image.usableRows();
    if (rows == 0) return offsets;

    std::vector<uint64_t> sums(columns, 0);
    for (int y = 0; y < rows; ++y) {
        const uint16_t* pixel = image.row(y);
        for (size_t x = 0; x < columns; ++x) sums[x] += pixel[x];
    }
    const uint64_t darkest = *std::min_element(sums.begin(), sums.end());
    const float height = static_cast<float>(rows);
    // Subtracting the integer sums first keeps the difference exact and never below 0: sums 4000
    // and 4030 over 10 rows give 0 and 3.
    for (size_t x = 0; x < columns; ++x) offsets[x] = static_cast<float>(sums[x] - darkest) / height;
    return offsets;
}

bool isDarkFrame(const ImageView& image) {
    constexpr uint16_t kBrightSample = 2048;  // one eighth of 16384
    const int rows = image.usableRows();
    if (rows == 0) return false;
    const size_t columns = static_cast<size_t>(image.width);
    uint64_t bright = 0;
    for (int y = 0; y < rows; ++y) {
        const uint16_t* pixel = image.row(y);
        for (size_t x = 0; x < columns; ++x) bright += pixel[x] > kBrightSample ? 1u : 0u;
    }
    const uint64_t samples = uint64_t(rows) * columns;
    // Multiplying instead of dividing keeps the 1% bound exact: of 1000 samples, 10 bright ones
    // pass, 11 do not.
    return bright * 100 <= samples;
}
