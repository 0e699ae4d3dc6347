#include "sensor/sensorfixtools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <ctime>

#include "input/ReadInputData.h"
#include "sensor/IsoGain.h"
#include "sensor/sensdb.h"

namespace {

// The number of complete rows the buffer really holds, at most height: a
// caller's size that overstates the buffer never leads outside it.
int usableRows(const std::vector<uint16_t>& image, int width, int height, size_t pixelLimit) {
    if (width <= 0 || height <= 0) return 0;
    const size_t pixels = std::min(image.size(), pixelLimit);
    return static_cast<int>(std::min(static_cast<size_t>(height), pixels / static_cast<size_t>(width)));
}

uint16_t* pixelAt(std::vector<uint16_t>& image, int width, int x, int y) {
    return image.data() + static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// A drop larger than any sample empties the pixel; limiting it keeps the
// conversion to int defined whatever a hand-edited offset says.
constexpr float dropLimit = 65536.0f;

float limitedDrop(float v) { return std::max(-dropLimit, std::min(dropLimit, v)); }

// The pixel lowered by drop (raised when drop is negative), kept in 0..65535.
uint16_t lowered(uint16_t pixel, int drop) {
    const int value = static_cast<int>(pixel) - drop;
    return static_cast<uint16_t>(std::max(0, std::min(65535, value)));
}

// The camera's dark-level offset of every image column: column x of the
// image uses list entry x + shift. A column the list does not reach, or whose
// entry is not a number at all (NaN), gets 0; an infinite entry acts as the
// largest drop of its sign.
std::vector<float> columnOffsets(const std::vector<float>& levels, int width, int shift) {
    std::vector<float> offsets(static_cast<size_t>(width), 0.0f);
    for (int x = 0; x < width; ++x) {
        const size_t index = static_cast<size_t>(x) + static_cast<size_t>(shift);
        if (index < levels.size() && !std::isnan(levels[index])) offsets[static_cast<size_t>(x)] = levels[index];
    }
    return offsets;
}

// The next dither value in [0, 1). The generator yields 0 to 2^31 - 1, but
// its largest values round to 2^31 in single precision; they are held just
// below 1 so that a column with offset 0 never changes.
float nextDither() {
    constexpr float belowOne = 0x1.fffffep-1f;
    const float u = static_cast<float>(std::rand()) / 2147483648.0f;
    return u < 1.0f ? u : belowOne;
}

void subtractDithered(std::vector<uint16_t>& image, int width, int rows, const std::vector<float>& drops) {
    for (int y = 0; y < rows; ++y) {
        uint16_t* row = pixelAt(image, width, 0, y);
        for (int x = 0; x < width; ++x) {
            const float v = drops[static_cast<size_t>(x)] + nextDither();
            row[x] = lowered(row[x], static_cast<int>(std::floor(v)));
        }
    }
}

// The mean of count values summing to sum; 0 when there are none.
float meanOf(uint64_t sum, uint32_t count) {
    return count > 0 ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
}

struct RowLevels {
    std::vector<float> left;
    std::vector<float> right;
};

// A row that is not of the measured phase takes the mean of the rows above
// and below it, or the one of them that exists.
float neighbourLevel(const std::vector<float>& levels, int y, int rows) {
    const bool above = y >= 1;
    const bool below = y + 1 < rows;
    if (above && below) return (levels[static_cast<size_t>(y - 1)] + levels[static_cast<size_t>(y + 1)]) / 2.0f;
    if (above) return levels[static_cast<size_t>(y - 1)];
    if (below) return levels[static_cast<size_t>(y + 1)];
    return 0.0f;
}

void centre(std::vector<float>& levels) {
    if (levels.empty()) return;
    double sum = 0.0;
    for (float level : levels) sum += level;
    const float mean = static_cast<float>(sum / static_cast<double>(levels.size()));
    for (float& level : levels) level -= mean;
}

// The row levels of the left and right sensor half, measured on the dark
// pixels of one colour phase (even rows and columns, or odd rows and
// columns): the phase whose pixels below 111 sum to less. Every row of a
// phase only has pixels of that phase in its columns of the same parity, so
// one pass measures both phases.
RowLevels estimateRowLevels(const std::vector<uint16_t>& image, int width, int rows) {
    RowLevels levels{std::vector<float>(static_cast<size_t>(rows), 0.0f),
                     std::vector<float>(static_cast<size_t>(rows), 0.0f)};
    const int half = width / 2;
    uint64_t phaseSum[2] = {0, 0};
    for (int y = 0; y < rows; ++y) {
        const int phase = y & 1;
        const uint16_t* row = image.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint64_t sum[2] = {0, 0};
        uint32_t count[2] = {0, 0};
        for (int x = phase; x < width; x += 2) {
            const uint16_t v = row[x];
            if (v < 111) phaseSum[phase] += v;
            if (v < 100) {
                const int side = x < half ? 0 : 1;
                sum[side] += v;
                ++count[side];
            }
        }
        levels.left[static_cast<size_t>(y)] = meanOf(sum[0], count[0]);
        levels.right[static_cast<size_t>(y)] = meanOf(sum[1], count[1]);
    }
    const int chosen = phaseSum[0] >= phaseSum[1] ? 1 : 0;
    for (int y = 1 - chosen; y < rows; y += 2) {
        levels.left[static_cast<size_t>(y)] = neighbourLevel(levels.left, y, rows);
        levels.right[static_cast<size_t>(y)] = neighbourLevel(levels.right, y, rows);
    }
    centre(levels.left);
    centre(levels.right);
    return levels;
}

// Subtracts column offset plus row level, scaled by the gain, without dither.
// The right half is read out mirrored: its row y takes the level measured for
// row rows - 1 - y.
void subtractRowLevels(std::vector<uint16_t>& image, int width, int rows, const std::vector<float>& offsets,
                       const RowLevels& levels, float gain) {
    const int half = width / 2;
    for (int y = 0; y < rows; ++y) {
        uint16_t* row = pixelAt(image, width, 0, y);
        const float leftLevel = levels.left[static_cast<size_t>(y)];
        const float rightLevel = levels.right[static_cast<size_t>(rows - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const float level = x < half ? leftLevel : rightLevel;
            const float v = (offsets[static_cast<size_t>(x)] + level) * gain;
            row[x] = lowered(row[x], static_cast<int>(limitedDrop(v)));
        }
    }
}

}  // namespace

sensorfixtools::sensorfixtools() {
    std::srand(static_cast<unsigned>(std::clock()));
    for (int i = 0; i < 3; ++i) static_cast<void>(std::rand());
}

sensorfixtools::~sensorfixtools() = default;

int sensorfixtools::fixPixelLine(uint32_t camera, std::vector<uint16_t>* image, int width, int height, sensdb* db,
                                 bool markOnly) {
    if (db == nullptr) return 0;
    const std::vector<uint16_t> lines = db->cameras[static_cast<int>(camera)].lines;
    if (image == nullptr) return 0;
    const int rows = usableRows(*image, width, height, image->size());
    const bool dngImage = width == dngImageWidth;
    for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
        uint16_t x = lines[i];
        uint16_t y0 = lines[i + 1];
        uint16_t x2 = lines[i + 2];
        uint16_t y1 = lines[i + 3];
        if (dngImage) {
            if (y1 > rows) y1 = static_cast<uint16_t>(rows);
            // Unsigned 16-bit shifts: a segment listed above or left of the
            // DNG image wraps to a huge value and is skipped below.
            y0 = static_cast<uint16_t>(y0 - dngLineRowShift);
            x = static_cast<uint16_t>(x - dngLineColumnShift);
            x2 = static_cast<uint16_t>(x2 - dngLineColumnShift);
        }
        if (x != x2) return 1;
        if (x >= width || y1 > rows || y0 > y1) continue;
        for (int y = y0; y < y1; ++y) {
            uint16_t* pixel = pixelAt(*image, width, x, y);
            if (markOnly) {
                *pixel = markValue;
            } else {
                interp(pixel, x, y, width, rows);
            }
        }
    }
    return 0;
}

int sensorfixtools::fixPixelLine(ReadInputData* record, sensdb* db, bool markOnly) {
    if (record == nullptr) return 0;
    return fixPixelLine(record->exif.serialNumber, &record->rawData, record->width, record->height, db, markOnly);
}

// The nearest pixels of the same Bayer colour: for a pixel whose column and
// row have equal parity the pixels two columns left and right (L2, R2); for
// the others also the four diagonal neighbours. Away from the borders the
// diagonals count twice and the row neighbours once, (2 * 4 + 2) / 10. At a
// border the neighbours that remain take over the weight of the missing ones
// (the diagonals of the top row count four times each, a lone row neighbour
// twice), so the weights always add up to the divisor.
int sensorfixtools::interp(uint16_t* pixel, int x, int y, int width, int height) {
    if (pixel == nullptr || x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::ptrdiff_t w = width;
    const bool hasL2 = x >= 2;
    const bool hasR2 = x + 2 < width;
    const uint32_t l2 = hasL2 ? pixel[-2] : 0;
    const uint32_t r2 = hasR2 ? pixel[2] : 0;
    if (((x + y) & 1) == 0) {
        if (hasL2 && hasR2) {
            *pixel = static_cast<uint16_t>((l2 + r2) >> 1);
        } else if (hasL2 || hasR2) {
            *pixel = static_cast<uint16_t>(l2 + r2);
        }
        return 0;
    }
    const bool up = y >= 1;
    const bool down = y + 1 < height;
    const bool left = x >= 1;
    const bool right = x + 1 < width;
    uint32_t diagonals = 0;
    if (up && left) diagonals += pixel[-w - 1];
    if (up && right) diagonals += pixel[-w + 1];
    if (down && left) diagonals += pixel[w - 1];
    if (down && right) diagonals += pixel[w + 1];
    // The diagonals that exist share 8 parts, the row neighbours 2.
    const uint32_t diagonalCount = static_cast<uint32_t>((up + down) * (left + right));
    const uint32_t rowCount = static_cast<uint32_t>(hasL2 + hasR2);
    const uint32_t diagonalPart = diagonalCount > 0 ? diagonals * (8 / diagonalCount) : 0;
    const uint32_t rowPart = rowCount > 0 ? (l2 + r2) * (2 / rowCount) : 0;
    const uint32_t divisor = (diagonalCount > 0 ? 8 : 0) + (rowCount > 0 ? 2 : 0);
    const uint32_t sum = diagonalPart + rowPart;
    if (divisor > 0) *pixel = static_cast<uint16_t>((sum + divisor / 2) / divisor);
    return 0;
}

int sensorfixtools::fixBlackLevels(uint32_t camera, std::vector<uint16_t>* image, uint16_t iso, int width, int height,
                                   int pixelCount, sensdb* db, bool estimateRows) {
    if (db == nullptr) return 0;
    const float gain = static_cast<float>(isoGainFactor(iso));
    const std::vector<float>& levels = db->cameras[static_cast<int>(camera)].levelCorrection;
    if (image == nullptr || pixelCount <= 0) return 0;
    const int rows = usableRows(*image, width, height, static_cast<size_t>(pixelCount));
    if (rows == 0) return 0;
    const int shift = width == dngImageWidth ? dngOffsetColumnShift : 0;
    std::vector<float> offsets = columnOffsets(levels, width, shift);
    if (estimateRows) {
        const RowLevels rowLevels = estimateRowLevels(*image, width, rows);
        subtractRowLevels(*image, width, rows, offsets, rowLevels, gain);
        return 0;
    }
    if (width != rawFrameWidth && width != dngImageWidth) return 0;
    for (float& offset : offsets) offset = limitedDrop(offset * gain);
    subtractDithered(*image, width, rows, offsets);
    return 0;
}

int sensorfixtools::fixBlackLevels(ReadInputData* record, sensdb* db, bool estimateRows) {
    if (record == nullptr) return 0;
    return fixBlackLevels(record->exif.serialNumber, &record->rawData, record->exif.isoSpeedRatings, record->width,
                          record->height, record->rawSize, db, estimateRows);
}
