#include "sensor/FlatField.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ParallelBands.h"
#include "sensor/Dither.h"
#include "sensor/PixelLineFix.h"

namespace {

// Makes the flat field's draws of an image other than its dark field's
// (both are seeded from the image), so that the two roundings of a sample
// are independent.
constexpr uint64_t kFlatFieldDitherSalt = 0x666c617466696c64ULL;

// Blocks of the measurement: one between each two neighbouring grid points.
constexpr int kBlockColumns = kFlatGridColumns - 1;
constexpr int kBlockRows = kFlatGridRows - 1;
// The degree of the fitted surface: a lens's falloff (cos^4 of the angle,
// and its colour drift) is a function of the squared distance from the
// centre that a polynomial of degree 3 in it, 6 in the two directions,
// follows to within 0.1% over the whole frame of a 21 mm lens.
constexpr int kDegree = 6;
constexpr int kTerms = (kDegree + 1) * (kDegree + 2) / 2;

// Where an image of this kind lies in the RAW frame: the frame's size and
// the image's offset in it. A camera DNG's image is the frame's middle, 48
// columns narrower and 8 rows lower, as the pixel line's shifts place it.
struct FrameOfImage {
    double width, height;  // the RAW frame's
    double left, top;      // the image's first pixel in it
};
FrameOfImage frameOf(FrameKind kind, int width, int height) {
    if (kind == FrameKind::CameraDng)
        return {double(width + 48), double(height + 8), double(kDngLineColumnShift), double(kDngLineRowShift)};
    return {double(width), double(height), 0, 0};
}

// The Legendre polynomials P0..P(kDegree) at t in -1..1.
std::array<double, kDegree + 1> legendre(double t) {
    std::array<double, kDegree + 1> p{};
    p[0] = 1;
    p[1] = t;
    for (int n = 1; n < kDegree; ++n) p[size_t(n + 1)] = ((2 * n + 1) * t * p[size_t(n)] - n * p[size_t(n - 1)]) / (n + 1);
    return p;
}

// The surface's terms at (u, v) in -1..1: P_a(u) P_b(v) for a + b <= kDegree.
std::array<double, kTerms> terms(double u, double v) {
    const auto pu = legendre(u), pv = legendre(v);
    std::array<double, kTerms> t{};
    size_t k = 0;
    for (int a = 0; a <= kDegree; ++a)
        for (int b = 0; a + b <= kDegree; ++b) t[k++] = pu[size_t(a)] * pv[size_t(b)];
    return t;
}

// A smooth surface over the RAW frame's relative coordinates.
struct Surface {
    std::array<double, kTerms> coefficients{};

    [[nodiscard]] double at(double relV, double relH) const {
        const auto t = terms(2 * relH - 1, 2 * relV - 1);
        double sum = 0;
        for (size_t k = 0; k < t.size(); ++k) sum += coefficients[k] * t[k];
        return sum;
    }
};

// One level measured: where its samples lie (their middle) and the level.
struct BlockLevel {
    double relV, relH;
    double level;
};

// The least-squares surface through the levels; false when the levels do
// not determine one.
bool fitSurface(const std::vector<BlockLevel>& levels, Surface& surface) {
    std::array<std::array<double, kTerms + 1>, kTerms> normal{};
    for (const BlockLevel& block : levels) {
        const auto t = terms(2 * block.relH - 1, 2 * block.relV - 1);
        for (size_t r = 0; r < size_t(kTerms); ++r) {
            for (size_t c = 0; c < size_t(kTerms); ++c) normal[r][c] += t[r] * t[c];
            normal[r][kTerms] += t[r] * block.level;
        }
    }
    // Gaussian elimination with partial pivoting.
    for (size_t col = 0; col < size_t(kTerms); ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < size_t(kTerms); ++r)
            if (std::fabs(normal[r][col]) > std::fabs(normal[pivot][col])) pivot = r;
        if (!(std::fabs(normal[pivot][col]) > 1e-12)) return false;
        std::swap(normal[col], normal[pivot]);
        for (size_t r = 0; r < size_t(kTerms); ++r) {
            if (r == col) continue;
            const double factor = normal[r][col] / normal[col][col];
            for (size_t c = col; c <= size_t(kTerms); ++c) normal[r][c] -= factor * normal[col][c];
        }
    }
    for (size_t k = 0; k < size_t(kTerms); ++k) surface.coefficients[k] = normal[k][kTerms] / normal[k][k];
    return true;
}

// The median of values: the one at index size / 2 in sorted order. Found by
// counting, the high byte first and then the low byte of the values in the
// high byte's bin: two passes over the block's samples, a few times faster
// than a selection that moves them about.
double medianOf(const std::vector<uint16_t>& values) {
    if (values.empty()) return 0;
    size_t rank = values.size() / 2;
    std::array<uint32_t, 256> counts{};
    for (uint16_t v : values) ++counts[v >> 8];
    unsigned high = 0;
    while (rank >= counts[high]) rank -= counts[high++];
    counts.fill(0);
    for (uint16_t v : values)
        if ((v >> 8) == high) ++counts[v & 0xFF];
    unsigned low = 0;
    while (rank >= counts[low]) rank -= counts[low++];
    return double(high << 8 | low);
}

// The block levels of each position, and how many samples were clipped.
struct Levels {
    std::array<std::vector<BlockLevel>, kCfaPositions> blocks;
    uint64_t clipped = 0;
    uint64_t samples = 0;
};

Levels measureBlocks(const ImageView& image, FrameKind kind, double black, double white, Scheduler* scheduler) {
    const int width = image.width, height = image.usableRows();
    const FrameOfImage frame = frameOf(kind, width, height);
    Levels levels;
    for (auto& blocks : levels.blocks) blocks.resize(size_t(kBlockRows) * kBlockColumns);
    std::vector<uint64_t> clippedOfRow(size_t(kBlockRows), 0);  // one count per band's row of blocks
    const auto clipLevel = static_cast<uint32_t>(std::ceil(white));
    forEachBand(scheduler, size_t(kBlockRows), [&](size_t firstRow, size_t endRow) {
        std::array<std::vector<uint16_t>, kCfaPositions> samples;
        for (auto& s : samples) s.reserve(size_t(width / kBlockColumns + 2) * size_t(height / kBlockRows + 2) / 4 + 4);
        for (size_t by = firstRow; by < endRow; ++by) {
            // Counted here: the counts of the threads' rows share a cache line.
            uint64_t clipped = 0;
            const int y0 = int(by) * height / kBlockRows, y1 = int(by + 1) * height / kBlockRows;
            for (int bx = 0; bx < kBlockColumns; ++bx) {
                const int x0 = bx * width / kBlockColumns, x1 = (bx + 1) * width / kBlockColumns;
                for (auto& s : samples) s.clear();
                for (int y = y0; y < y1; ++y) {
                    const uint16_t* row = image.row(y);
                    std::vector<uint16_t>* pair = &samples[size_t((y & 1) * 2)];
                    for (int x = x0; x < x1; ++x) {
                        const uint16_t value = row[x];
                        clipped += value >= clipLevel;
                        pair[x & 1].push_back(value);
                    }
                }
                for (int p = 0; p < kCfaPositions; ++p) {
                    // The middle of the position's samples in the block.
                    const int top = y0 + ((y0 & 1) != p / 2), left = x0 + ((x0 & 1) != p % 2);
                    const int bottom = y1 - 1 - (((y1 - 1) & 1) != p / 2), right = x1 - 1 - (((x1 - 1) & 1) != p % 2);
                    const double y = (top + bottom) / 2.0 + frame.top + 0.5;
                    const double x = (left + right) / 2.0 + frame.left + 0.5;
                    levels.blocks[size_t(p)][by * kBlockColumns + size_t(bx)] = {
                        y / frame.height, x / frame.width, medianOf(samples[size_t(p)]) - black};
                }
            }
            clippedOfRow[by] = clipped;
        }
    });
    for (uint64_t c : clippedOfRow) levels.clipped += c;
    levels.samples = uint64_t(width) * uint64_t(height);
    return levels;
}

std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100 * share);
    return text;
}

FlatFieldMeasurement refused(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

std::string flatFieldGridFault(const FlatFieldGrid& grid) {
    if (grid.rows < 2 || grid.columns < 2) return "a grid needs at least 2 x 2 points";
    const size_t points = size_t(grid.rows) * size_t(grid.columns);
    for (const auto& gains : grid.gains) {
        if (gains.size() != points) return "the number of gains is not that of the grid's points";
        for (float g : gains)
            if (!(g >= kSmallestFlatGain && g <= kLargestFlatGain))
                return "a gain lies outside 0.5 to 8";  // NaN included
    }
    return {};
}

GridPlacement gridPlacement(const FlatFieldGrid& grid, FrameKind kind, int width, int height) {
    const FrameOfImage frame = frameOf(kind, width, height);
    GridPlacement placement;
    placement.originV = -frame.top / height;
    placement.originH = -frame.left / width;
    placement.spacingV = frame.height / height / (grid.rows - 1);
    placement.spacingH = frame.width / width / (grid.columns - 1);
    return placement;
}

FlatFieldMeasurement measureFlatField(const ImageView& image, FrameKind kind, double black, double white,
                                      Scheduler* scheduler) {
    if (image.width < kBlockColumns * 2 || image.usableRows() < kBlockRows * 2)
        return refused("the image is too small to measure");
    const Levels levels = measureBlocks(image, kind, black, white, scheduler);
    const double clippedShare = double(levels.clipped) / double(levels.samples);
    if (clippedShare > kMaxClippedShare)
        return refused(percent(clippedShare) + " of its samples are at the white level (at most " +
                       percent(kMaxClippedShare) + " may be)");

    std::array<Surface, kCfaPositions> surfaces;
    std::array<double, kCfaPositions> centre{};
    double worstStructure = 0;
    for (int p = 0; p < kCfaPositions; ++p) {
        if (!fitSurface(levels.blocks[size_t(p)], surfaces[size_t(p)])) return refused("its levels fit no surface");
        centre[size_t(p)] = surfaces[size_t(p)].at(0.5, 0.5);
        const double range = white - black;
        if (!(centre[size_t(p)] >= kMinCentreLevel * range))
            return refused("its centre is at " + percent(std::max(0.0, centre[size_t(p)]) / range) +
                           " of the white level (at least " + percent(kMinCentreLevel) + " is needed)");
        for (const BlockLevel& block : levels.blocks[size_t(p)]) {
            const double fitted = surfaces[size_t(p)].at(block.relV, block.relH);
            worstStructure = std::max(worstStructure, std::fabs(block.level - fitted) / centre[size_t(p)]);
        }
    }
    if (worstStructure > kMaxStructure)
        return refused("it is not smooth: a part of it lies " + percent(worstStructure) +
                       " of the centre's level from a smooth surface (at most " + percent(kMaxStructure) + ")");

    FlatFieldGrid grid;
    grid.rows = kFlatGridRows;
    grid.columns = kFlatGridColumns;
    double brightest = 0;
    for (int p = 0; p < kCfaPositions; ++p) {
        std::vector<float>& gains = grid.gains[size_t(p)];
        for (int i = 0; i < grid.rows; ++i)
            for (int j = 0; j < grid.columns; ++j) {
                const double level =
                    surfaces[size_t(p)].at(double(i) / (grid.rows - 1), double(j) / (grid.columns - 1));
                brightest = std::max(brightest, level / centre[size_t(p)] - 1);
                gains.push_back(level > 0 ? float(centre[size_t(p)] / level) : 0.0f);
            }
    }
    if (brightest > kMaxBrighterThanCentre)
        return refused("it is " + percent(brightest) + " brighter away from its centre than at it (at most " +
                       percent(kMaxBrighterThanCentre) + "): a flat field is brightest in the middle");
    if (const std::string fault = flatFieldGridFault(grid); !fault.empty())
        return refused("its corners are too dark to lift: " + fault);
    return {std::move(grid), {}};
}

FlatFieldSummary summariseFlatField(const FlatFieldGrid& grid) {
    FlatFieldSummary summary;
    const int lastI = grid.rows - 1, lastJ = grid.columns - 1;
    double cornerGain = 0;
    for (int i : {0, lastI})
        for (int j : {0, lastJ}) cornerGain += (grid.gain(1, i, j) + grid.gain(2, i, j)) / 8;
    summary.cornersEv = -std::log2(cornerGain);
    static const char* const kPlaces[3][3] = {{"top left", "top", "top right"},
                                              {"left", "centre", "right"},
                                              {"bottom left", "bottom", "bottom right"}};
    for (int i = 0; i <= lastI; ++i)
        for (int j = 0; j <= lastJ; ++j) {
            const double green = (grid.gain(1, i, j) + grid.gain(2, i, j)) / 2;
            const double shifts[2] = {green / grid.gain(0, i, j) - 1, green / grid.gain(3, i, j) - 1};
            for (int k = 0; k < 2; ++k)
                if (std::fabs(shifts[k]) > std::fabs(summary.colourShift)) {
                    summary.colourShift = shifts[k];
                    summary.pair = k == 0 ? "red/green" : "blue/green";
                    summary.where = kPlaces[std::min(2, 3 * i / grid.rows)][std::min(2, 3 * j / grid.columns)];
                }
        }
    return summary;
}

FlatFieldGains::FlatFieldGains(const FlatFieldGrid& grid, FrameKind kind, int width, int height)
    : grid_(grid),
      placement_(gridPlacement(grid, kind, width, height)),
      width_(width),
      height_(height),
      left_(size_t(std::max(width, 0))),
      rightWeight_(size_t(std::max(width, 0))) {
    for (int x = 0; x < width; ++x) {
        const double index = ((x + 0.5) / width - placement_.originH) / placement_.spacingH;
        if (index <= 0) {
            left_[size_t(x)] = 0;
            rightWeight_[size_t(x)] = 0;
        } else if (index >= grid.columns - 1) {
            left_[size_t(x)] = grid.columns - 2;
            rightWeight_[size_t(x)] = 1;
        } else {
            left_[size_t(x)] = int(index);
            rightWeight_[size_t(x)] = float(index - int(index));
        }
    }
}

void FlatFieldGains::gainsOfRow(int y, float* gains) const {
    const double index = ((y + 0.5) / height_ - placement_.originV) / placement_.spacingV;
    int upper = 0;
    float lowerWeight = 0;
    if (index >= grid_.rows - 1) {
        upper = grid_.rows - 2;
        lowerWeight = 1;
    } else if (index > 0) {
        upper = int(index);
        lowerWeight = float(index - upper);
    }
    // The grid's two rows around y blended, for the row's two positions.
    std::array<std::vector<float>, 2> blended;
    for (int parity = 0; parity < 2; ++parity) {
        const int position = (y & 1) * 2 + parity;
        blended[size_t(parity)].resize(size_t(grid_.columns));
        for (int j = 0; j < grid_.columns; ++j)
            blended[size_t(parity)][size_t(j)] = grid_.gain(position, upper, j) * (1 - lowerWeight) +
                                                  grid_.gain(position, upper + 1, j) * lowerWeight;
    }
    for (int x = 0; x < width_; ++x) {
        const std::vector<float>& row = blended[size_t(x & 1)];
        const int j = left_[size_t(x)];
        const float w = rightWeight_[size_t(x)];
        gains[x] = row[size_t(j)] * (1 - w) + row[size_t(j + 1)] * w;
    }
}

void applyFlatField(const ImageView& image, const FlatFieldGrid& grid, FrameKind kind, uint16_t black,
                    uint16_t white, uint64_t seed, Scheduler* scheduler) {
    const int rows = image.usableRows();
    if (rows == 0) return;
    const FlatFieldGains gainsOf(grid, kind, image.width, image.height);
    forEachBand(scheduler, size_t(rows), [&](size_t first, size_t end) {
        std::vector<float> gains(size_t(image.width));
        std::vector<uint16_t> draws(size_t(image.width));
        for (size_t y = first; y < end; ++y) {
            gainsOf.gainsOfRow(int(y), gains.data());
            Dither::forRow(seed ^ kFlatFieldDitherSalt, y).fill(draws.data(), draws.size());
            uint16_t* row = image.row(int(y));
            for (int x = 0; x < image.width; ++x) {
                if (row[x] <= black) continue;
                // Positive: truncation is the floor, without a call per sample.
                const float lifted = float(row[x] - black) * gains[size_t(x)] + float(draws[size_t(x)]) * 0x1.0p-16f;
                const float value = float(black) + float(uint32_t(lifted));
                row[x] = value >= float(white) ? white : uint16_t(value);
            }
        }
    });
}
