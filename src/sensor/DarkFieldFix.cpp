#include "sensor/DarkFieldFix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/M8Geometry.h"
#include "core/ParallelBands.h"
#include "sensor/IsoGain.h"

namespace {

// A drop larger than any sample empties the pixel; limiting it keeps the
// conversion to int defined whatever a hand-edited offset says.
constexpr float dropLimit = 65536.0f;

float limitedDrop(float v) { return std::max(-dropLimit, std::min(dropLimit, v)); }

// The camera's dark-level offset of every image column: column x of the
// image uses list entry x + kDngOffsetColumnShift on a camera DNG, entry x
// on a RAW frame. A column the list does not reach, or whose entry is not a
// number at all (NaN), gets 0; an infinite entry acts as the largest drop of
// its sign.
std::vector<float> columnOffsets(const std::vector<float>& levels, int width, FrameKind kind) {
    const int shift = kind == FrameKind::CameraDng ? kDngOffsetColumnShift : 0;
    std::vector<float> offsets(static_cast<size_t>(width), 0.0f);
    for (int x = 0; x < width; ++x) {
        const size_t index = static_cast<size_t>(x) + static_cast<size_t>(shift);
        if (index < levels.size() && !std::isnan(levels[index])) offsets[static_cast<size_t>(x)] = levels[index];
    }
    return offsets;
}

float isoGain(uint16_t iso) { return static_cast<float>(isoGainFactor(iso)); }

// Rows worked on together within a thread's band: few enough that the
// caller's steps before and after find them in the processor's cache.
constexpr size_t kRowsAtOnce = 16;

// The bands of rows on the scheduler's threads, each band a few rows at a time:
// the caller's step before, workRow(y, scratch) for each row, its step after.
// The scratch vector is the band's own.
template <typename WorkRow>
void workInBands(int rows, Scheduler* scheduler, const DarkFieldRowSteps& steps, const WorkRow& workRow) {
    forEachBand(scheduler, static_cast<size_t>(rows), [&](size_t begin, size_t end) {
        std::vector<uint16_t> scratch;
        for (size_t first = begin; first < end; first += kRowsAtOnce) {
            const size_t last = std::min(end, first + kRowsAtOnce);
            if (steps.before) steps.before(first, last);
            for (size_t y = first; y < last; ++y) workRow(y, scratch);
            if (steps.after) steps.after(first, last);
        }
    });
}

void subtractDithered(const ImageView& image, int rows, const DitheredDrops& drops, uint64_t seed,
                      Scheduler* scheduler, const DarkFieldRowSteps& steps) {
    workInBands(rows, scheduler, steps, [&](size_t y, std::vector<uint16_t>& draws) {
        drops.subtractFromRow(seed, y, draws, image.row(static_cast<int>(y)));
    });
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
RowLevels estimateRowLevels(const ImageView& image, int rows) {
    const int width = image.width;
    RowLevels levels{std::vector<float>(static_cast<size_t>(rows), 0.0f),
                     std::vector<float>(static_cast<size_t>(rows), 0.0f)};
    const int half = width / 2;
    uint64_t phaseSum[2] = {0, 0};
    for (int y = 0; y < rows; ++y) {
        const int phase = y & 1;
        const uint16_t* row = image.row(y);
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

// Subtracts column offset plus row level, scaled by the gain, without dither,
// from row y. The right half is read out mirrored: its row y takes the level
// measured for row rows - 1 - y.
void subtractLevelsOfRow(const ImageView& image, int y, int rows, const std::vector<float>& offsets,
                         const RowLevels& levels, float gain) {
    const int width = image.width;
    const int half = width / 2;
    uint16_t* row = image.row(y);
    const float leftLevel = levels.left[static_cast<size_t>(y)];
    const float rightLevel = levels.right[static_cast<size_t>(rows - 1 - y)];
    for (int x = 0; x < width; ++x) {
        const float level = x < half ? leftLevel : rightLevel;
        const float v = (offsets[static_cast<size_t>(x)] + level) * gain;
        row[x] = loweredBy(row[x], static_cast<int32_t>(limitedDrop(v)));
    }
}

// Every row's levels subtracted, in bands of rows on the scheduler's threads.
void subtractRowLevels(const ImageView& image, int rows, const std::vector<float>& offsets, const RowLevels& levels,
                       float gain, Scheduler* scheduler, const DarkFieldRowSteps& steps) {
    workInBands(rows, scheduler, steps, [&](size_t y, std::vector<uint16_t>&) {
        subtractLevelsOfRow(image, static_cast<int>(y), rows, offsets, levels, gain);
    });
}

}  // namespace

// The columns' dithered drops floor(drop + u), u = k / 2^16 for a 16-bit draw
// k, as whole part plus one for the draws above a limit: with
// drop = whole + f (0 <= f < 1), whole + 1 is reached exactly when
// k >= 2^16 - f * 2^16, that is k > 2^16 - 1 - floor(f * 2^16). Every step is
// exact (a limited drop has at most 17 integer bits, f * 2^16 is f scaled by
// a power of two), so the drop is that of exact arithmetic: an integer drop
// is never rounded up by the dither, and a drop of 0 never changes a pixel.
// Kept as arrays so that the loop over a row runs on many pixels at once.
DitheredDrops::DitheredDrops(const std::vector<float>& levels, FrameKind kind, int width, uint16_t iso) {
    const float gain = isoGain(iso);
    const std::vector<float> offsets = columnOffsets(levels, width, kind);
    whole_.resize(offsets.size());
    limit_.resize(offsets.size());
    whole16_.resize(offsets.size());
    for (size_t x = 0; x < offsets.size(); ++x) {
        const double value = limitedDrop(offsets[x] * gain);
        const double wholePart = std::floor(value);
        const double scaledFraction = std::floor((value - wholePart) * 0x1p16);
        whole_[x] = static_cast<int32_t>(wholePart);
        limit_[x] = static_cast<uint16_t>(UINT16_MAX - static_cast<uint32_t>(scaledFraction));
        fitSixteenBits_ = fitSixteenBits_ && whole_[x] >= 0 && whole_[x] < UINT16_MAX;
        whole16_[x] = static_cast<uint16_t>(whole_[x]);
    }
}

const uint16_t* DitheredDrops::drawsOfRow(uint64_t seed, size_t y, std::vector<uint16_t>& draws) const {
    draws.resize(whole_.size());
    Dither::forRow(seed, y).fill(draws.data(), draws.size());
    return draws.data();
}

void DitheredDrops::roundUpsOfRow(uint64_t seed, size_t y, std::vector<uint16_t>& draws, uint8_t* flags) const {
    const size_t width = whole_.size();
    const uint16_t* draw = drawsOfRow(seed, y, draws);
    const uint16_t* limit = limit_.data();
    for (size_t x = 0; x < width; ++x) flags[x] = draw[x] > limit[x] ? 1 : 0;
}

// Each pixel loses its column's dithered drop with its own draw.
void DitheredDrops::subtractFromRow(uint64_t seed, size_t y, std::vector<uint16_t>& draws, uint16_t* row) const {
    const size_t width = whole_.size();
    const uint16_t* draw = drawsOfRow(seed, y, draws);
    const uint16_t* limit = limit_.data();
    if (fitSixteenBits_) {
        const uint16_t* whole = whole16_.data();
        for (size_t x = 0; x < width; ++x) {
            const auto drop = static_cast<uint16_t>(whole[x] + (draw[x] > limit[x] ? 1 : 0));
            row[x] = row[x] > drop ? static_cast<uint16_t>(row[x] - drop) : uint16_t(0);
        }
        return;
    }
    const int32_t* whole = whole_.data();
    for (size_t x = 0; x < width; ++x) row[x] = loweredBy(row[x], whole[x] + (draw[x] > limit[x] ? 1 : 0));
}

bool DarkFieldFix::apply(const ImageView& image, FrameKind kind, const std::vector<float>& levels, uint16_t iso,
                         bool estimateRows, const DarkFieldRowSteps& steps) {
    const int width = image.width;
    const int rows = image.usableRows();
    if (rows == 0) return false;
    if (estimateRows) {
        if (steps.before) steps.before(0, static_cast<size_t>(rows));
        const RowLevels rowLevels = estimateRowLevels(image, rows);
        subtractRowLevels(image, rows, columnOffsets(levels, width, kind), rowLevels, isoGain(iso), scheduler_,
                          DarkFieldRowSteps{{}, steps.after});
        return true;
    }
    const std::optional<DitheredDrops> standard = rowDrops(kind, levels, iso, width);
    if (!standard) return false;
    const DitheredDrops& drops = *standard;
    subtractDithered(image, rows, drops, seed_, scheduler_, steps);
    return true;
}

std::optional<DitheredDrops> DarkFieldFix::rowDrops(FrameKind kind, const std::vector<float>& levels, uint16_t iso,
                                                    int width) const {
    if (width != (kind == FrameKind::CameraDng ? m8::kDngWidth : m8::kRawWidth)) return std::nullopt;
    return DitheredDrops(levels, kind, width, iso);
}
