// Calibration of a camera's column dark levels from one dark frame.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "input/ReadInputData.h"
#include "sensor/sensdb.h"

// Every column's mean minus the mean of the darkest column becomes the
// column's offset, so the darkest column gets 0 and no offset is negative.
int sensdb::CalcSensLevel(ReadInputData* record) {
    if (record == nullptr) return 0;
    std::vector<float>& offsets = cameras[static_cast<int>(record->exif.serialNumber)].levelCorrection;
    const int width = std::max(record->width, 0);
    offsets.assign(static_cast<size_t>(width), 0.0f);
    if (width == 0 || record->height <= 0) return 0;

    // Only complete rows that the buffer holds are summed.
    const size_t columns = static_cast<size_t>(width);
    const size_t pixels = std::min(record->rawData.size(), columns * static_cast<size_t>(record->height));
    const size_t rows = pixels / columns;
    if (rows == 0) return 0;

    std::vector<uint64_t> sums(columns, 0);
    const uint16_t* pixel = record->rawData.data();
    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; x < columns; ++x) sums[x] += *pixel++;
    }
    const uint64_t darkest = *std::min_element(sums.begin(), sums.end());
    const float height = static_cast<float>(rows);
    for (size_t x = 0; x < columns; ++x) offsets[x] = static_cast<float>(sums[x] - darkest) / height;
    return 0;
}
