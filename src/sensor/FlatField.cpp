#include "sensor/FlatField.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstdio>
#include <cstring>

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
// not determine one. Always inlined into the versions below, each compiled
// for its own processors: the same operations on each number in the same
// order, none fused into one, so every version gives the same surface.
AMBERTIDE_ALWAYS_INLINE bool fitSurfaceWith(const std::vector<BlockLevel>& levels, Surface& surface) {
    std::array<std::array<double, kTerms + 1>, kTerms> normal{};
    for (const BlockLevel& block : levels) {
        const auto t = terms(2 * block.relH - 1, 2 * block.relV - 1);
        // The matrix is symmetric (t[r] * t[c] is t[c] * t[r] exactly), so
        // only its upper half is summed (each row from a multiple of four
        // columns, whole vectors of them), and copied below once.
        for (size_t r = 0; r < size_t(kTerms); ++r) {
            for (size_t c = r & ~size_t(3); c < size_t(kTerms); ++c) normal[r][c] += t[r] * t[c];
            normal[r][kTerms] += t[r] * block.level;
        }
    }
    for (size_t r = 1; r < size_t(kTerms); ++r)
        for (size_t c = 0; c < r; ++c) normal[r][c] = normal[c][r];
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

bool fitSurfacePlain(const std::vector<BlockLevel>& levels, Surface& surface) {
    return fitSurfaceWith(levels, surface);
}

#if AMBERTIDE_AVX2_VERSIONS
AMBERTIDE_TARGET_AVX2 bool fitSurfaceAvx2(const std::vector<BlockLevel>& levels, Surface& surface) {
    return fitSurfaceWith(levels, surface);
}
#endif

bool fitSurface(core::VectorUnit unit, const std::vector<BlockLevel>& levels, Surface& surface) {
#if AMBERTIDE_AVX2_VERSIONS
    if (unit >= core::VectorUnit::Avx2) return fitSurfaceAvx2(levels, surface);
#endif
    (void)unit;
    return fitSurfacePlain(levels, surface);
}

// A block's level is the mean of the middle half of the means of its
// samples of a position in windows of kWindowRows rows by kWindowColumns
// columns (counted from the block's first row and column; 8 x 8 samples of
// each position, fewer at the block's edges). Noise moves it less than the
// median of all the block's samples, the middle half is found among a 64th of
// their number, and the means are made from sums of whole rows, which the
// processor adds many columns at a time. A hot pixel or a dust speck moves
// only the few means it is part of, which the middle half leaves aside.
constexpr int kWindowRows = 16;
constexpr int kWindowColumns = 16;

// The mean of the middle half of values (those from the first quarter's
// end to the last quarter's start in sorted order). As robust as a median
// against the few values a hot pixel or a speck of dust moves, and less
// moved by noise.
//
// A block has some 60 values: each one's place in sorted order is counted
// (the values below it, and the equal ones before it, so that equal values
// take different places), in loops without branches that the processor
// runs many values at once; selections by comparison took a hundred times
// longer, most of it in wrongly guessed branches. The middle half is the
// same set of values either way. Many more values (a far larger image)
// are still found by selections, since the counting grows with their
// number squared.
//
// The middle half's sum is the same in any order of adding: a window's
// mean is a sum of at most 64 samples over their count, so each mean is 0
// or at least 1/64 and a multiple of 2^-29, and any sum of up to 256 of
// them (below 2^24) is held by a double exactly. So the versions below may
// add them in any order and give the same level.
constexpr size_t kMostValuesCounted = 256;

double middleMeanCountingPlain(const float* values, size_t n) {
    const size_t low = n / 4, high = n - n / 4;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const float value = values[i];
        uint32_t place = 0;
        for (size_t j = 0; j < i; ++j) place += values[j] <= value ? 1u : 0u;
        for (size_t j = i + 1; j < n; ++j) place += values[j] < value ? 1u : 0u;
        sum += place >= low && place < high ? double(value) : 0.0;
    }
    return sum / double(high - low);
}

#if AMBERTIDE_AVX2_VERSIONS
typedef float F32x8 __attribute__((vector_size(32)));
typedef int32_t I32x8 __attribute__((vector_size(32)));
typedef double F64x4 __attribute__((vector_size(32)));

AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE F32x8 eightOf(float v) { return F32x8{v, v, v, v, v, v, v, v}; }

// The places of kGroups groups of eight values at once (from first on),
// each against every value in turn: the values before them counted where
// at most as large, those after them where smaller. Four groups share each
// value's broadcast and leave room in the registers for it.
constexpr size_t kGroups = 4;
constexpr size_t kValuesAtOnce = 8 * kGroups;
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE void countPlaces(const float* values, size_t n, size_t first,
                                                              const F32x8 (&group)[kGroups],
                                                              I32x8 (&place)[kGroups]) {
    for (size_t j = 0; j < first; ++j) {
        const F32x8 other = eightOf(values[j]);
        AMBERTIDE_UNROLL_FULLY
        for (size_t g = 0; g < kGroups; ++g) place[g] -= other <= group[g];
    }
    // The groups' own values: a group's values come after those of the
    // groups before it and before those of the groups after it; in its own
    // group, those before a lane (a smaller index) count where at most as
    // large.
    const I32x8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    AMBERTIDE_UNROLL_FULLY
    for (size_t own = 0; own < kGroups; ++own) {
        const size_t start = first + 8 * own, end = std::min(n, start + 8);
        for (size_t j = start; j < end; ++j) {
            const F32x8 other = eightOf(values[j]);
            const I32x8 at = I32x8{} + int32_t(j - start);
            AMBERTIDE_UNROLL_FULLY
            for (size_t g = 0; g < kGroups; ++g) {
                if (g < own) place[g] -= other < group[g];
                if (g > own) place[g] -= other <= group[g];
                if (g == own) place[g] -= (other < group[g]) | ((other == group[g]) & (at < lanes));
            }
        }
    }
    for (size_t j = std::min(n, first + kValuesAtOnce); j < n; ++j) {
        const F32x8 other = eightOf(values[j]);
        AMBERTIDE_UNROLL_FULLY
        for (size_t g = 0; g < kGroups; ++g) place[g] -= other < group[g];
    }
}

// The sum, as doubles, of the values whose place lies in low..high - 1.
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE F64x4 sumOfPlaced(F32x8 values, I32x8 place, int32_t low,
                                                               int32_t high) {
    const I32x8 inside = (place >= low) & (place < high);
    const F32x8 kept = F32x8(I32x8(values) & inside);
    return __builtin_convertvector(__builtin_shufflevector(kept, kept, 0, 1, 2, 3), F64x4) +
           __builtin_convertvector(__builtin_shufflevector(kept, kept, 4, 5, 6, 7), F64x4);
}

// The same places, kValuesAtOnce values at once. The values beyond n are
// padded with infinities, which no value's place counts; their own places
// are n, beyond the middle half, so they are not summed.
AMBERTIDE_TARGET_AVX2 double middleMeanCountingAvx2(const float* values, size_t n) {
    float padded[kMostValuesCounted + kValuesAtOnce];
    std::copy(values, values + n, padded);
    std::fill(padded + n, padded + n + kValuesAtOnce, std::numeric_limits<float>::infinity());
    const auto low = int32_t(n / 4), high = int32_t(n - n / 4);
    F64x4 sums{};
    for (size_t first = 0; first < n; first += kValuesAtOnce) {
        F32x8 group[kGroups];
        std::memcpy(group, padded + first, sizeof group);
        I32x8 place[kGroups] = {};
        countPlaces(values, n, first, group, place);
        for (size_t g = 0; g < kGroups; ++g) sums += sumOfPlaced(group[g], place[g], low, high);
    }
    return (sums[0] + sums[1] + sums[2] + sums[3]) / double(high - low);
}
#endif

double middleMeanOf(std::vector<float>& values, core::VectorUnit unit) {
    if (values.empty()) return 0;
    const size_t n = values.size();
    if (n <= kMostValuesCounted) {
#if AMBERTIDE_AVX2_VERSIONS
        if (unit >= core::VectorUnit::Avx2) return middleMeanCountingAvx2(values.data(), n);
#endif
        (void)unit;
        return middleMeanCountingPlain(values.data(), n);
    }
    const auto low = values.begin() + std::ptrdiff_t(n / 4), high = values.begin() + std::ptrdiff_t(n - n / 4);
    std::nth_element(values.begin(), low, values.end());
    if (high != values.end()) std::nth_element(low, high, values.end());
    double sum = 0;
    for (auto v = low; v != high; ++v) sum += *v;
    return sum / double(high - low);
}

// A window's column sums added: those of its first column's parity
// (sum[0]) and of the others (sum[1]), and how many columns of each.
struct WindowSums {
    uint32_t sum[2];
    uint32_t columns[2];
};
AMBERTIDE_ALWAYS_INLINE WindowSums sumsOfWindow(const uint32_t* sums, int x, int end) {
    WindowSums window{{0, 0}, {0, 0}};
    int c = x;
    for (; c + 1 < end; c += 2) {
        window.sum[0] += sums[c];
        window.sum[1] += sums[c + 1];
    }
    window.columns[0] = window.columns[1] = uint32_t(c - x) / 2;
    if (c < end) {
        window.sum[0] += sums[c];
        ++window.columns[0];
    }
    return window;
}

// The block levels of each position, and how many samples were clipped.
struct Levels {
    std::array<std::vector<BlockLevel>, kCfaPositions> blocks;
    uint64_t clipped = 0;
    uint64_t samples = 0;
};

// The samples of rows (kRows rows of one parity, each width long) added to
// sums, column by column (or, for the first rows of a window, put there: the
// sums need no clearing); how many of them are at or above level. The rows
// of a window that a band holds are added together, so that the sums are
// read and written once for them, not once a row. Always inlined into the
// versions below, each compiled for its own processors (whole numbers:
// every one gives the same sums).
template <bool kFirst, int kRows>
AMBERTIDE_ALWAYS_INLINE uint32_t addRowsCountingWith(const uint16_t* const* rows, size_t width, uint16_t level,
                                                     uint32_t* sums) {
    uint32_t count = 0;
    for (size_t x = 0; x < width; ++x) {
        uint32_t sum = kFirst ? 0u : sums[x];
        for (int k = 0; k < kRows; ++k) {
            sum += rows[k][x];
            count += rows[k][x] >= level ? 1u : 0u;
        }
        sums[x] = sum;
    }
    return count;
}

// Up to kMostRowsAtOnce rows at a time, in groups of 4, 2 and 1.
constexpr size_t kMostRowsAtOnce = 4;
template <bool kFirst>
AMBERTIDE_ALWAYS_INLINE uint32_t addSomeRowsCountingWith(const uint16_t* const* rows, size_t n, size_t width,
                                                         uint16_t level, uint32_t* sums) {
    if (n >= 4) return addRowsCountingWith<kFirst, 4>(rows, width, level, sums);
    if (n >= 2) return addRowsCountingWith<kFirst, 2>(rows, width, level, sums);
    return addRowsCountingWith<kFirst, 1>(rows, width, level, sums);
}

#if AMBERTIDE_AVX2_VERSIONS
template <bool kFirst>
AMBERTIDE_TARGET_AVX2 uint32_t addSomeRowsCountingAvx2(const uint16_t* const* rows, size_t n, size_t width,
                                                       uint16_t level, uint32_t* sums) {
    return addSomeRowsCountingWith<kFirst>(rows, n, width, level, sums);
}
#endif

// How many of the n rows (at most kMostRowsAtOnce) were added.
size_t addSomeRowsCounting(core::VectorUnit unit, const uint16_t* const* rows, size_t n, size_t width,
                           uint16_t level, uint32_t* sums, bool first, uint64_t& clipped) {
    uint32_t count;
#if AMBERTIDE_AVX2_VERSIONS
    if (unit >= core::VectorUnit::Avx2)
        count = first ? addSomeRowsCountingAvx2<true>(rows, n, width, level, sums)
                      : addSomeRowsCountingAvx2<false>(rows, n, width, level, sums);
    else
#endif
        count = first ? addSomeRowsCountingWith<true>(rows, n, width, level, sums)
                      : addSomeRowsCountingWith<false>(rows, n, width, level, sums);
    (void)unit;
    clipped += count;
    return n >= 4 ? 4 : n >= 2 ? 2 : 1;
}

// What a row is baked with: the blended grid row (blended[2 j + parity],
// the gains of grid column j for the row's two positions), the weights of
// the grid columns left and right of each pixel, the first pixel of each
// pair of grid columns (those between grid columns j and j + 1 are
// segmentStart[j] to segmentStart[j + 1] - 1), and the levels.
struct RowBake {
    const float* blended;
    const float* left;
    const float* right;
    const int* segmentStart;
    size_t columns;
    int width;
    int32_t black, white;
};

// The gain of pixel x, between grid columns j and j + 1.
AMBERTIDE_ALWAYS_INLINE float gainAt(const RowBake& bake, size_t j, int x) {
    const float* b = bake.blended + 2 * j + size_t(x & 1);
    return b[0] * bake.left[x] + b[2] * bake.right[x];
}

// A sample above black lifted by its gain and rounded with its draw of the
// dither, at most white; one at or below black as it is. Where it counts
// the lifted part is positive, so that truncation is the floor, and black
// plus it (two whole numbers below 2^24) is the same in floats and in whole
// numbers. Every version below does these operations in this order, none
// fused into one, so that every one gives the same samples.
AMBERTIDE_ALWAYS_INLINE uint16_t liftedSample(int32_t value, float gain, uint16_t draw, int32_t black,
                                              int32_t white) {
    const float lifted = float(value - black) * gain + float(draw) * 0x1.0p-16f;
    int32_t baked = black + int32_t(lifted);
    baked = baked < white ? baked : white;
    return uint16_t(value <= black ? value : baked);
}

// Pixels first to end - 1 of the row, one at a time.
AMBERTIDE_ALWAYS_INLINE void bakeSamples(const RowBake& bake, uint16_t* row, const uint16_t* draws, int first,
                                         int end) {
    // Every pixel of the row lies before the last pair's end (the row's
    // width), so the search for its pair stops within the grid.
    size_t j = 0;
    for (int x = first; x < end; ++x) {
        while (bake.segmentStart[j + 1] <= x) ++j;
        row[x] = liftedSample(row[x], gainAt(bake, j, x), draws[x], bake.black, bake.white);
    }
}

void bakeRowPlain(const RowBake& bake, uint16_t* row, const uint16_t* draws) {
    bakeSamples(bake, row, draws, 0, bake.width);
}

#if AMBERTIDE_AVX2_VERSIONS
// The AVX2 bake works on chunks of 16 pixels, each read as eight pairs: the
// even pixels of a chunk (its first, third, ...) are the low halves of the
// pairs and the odd ones the high halves, so that each half is one colour
// position's eight samples and no lane needs moving. The weights of a
// chunk's pixels are kept in the same order (kChunkWeights floats a chunk:
// left of the even pixels, left of the odd ones, right of the even, right
// of the odd).
constexpr int kChunk = 16;
constexpr size_t kChunkWeights = 4 * 8;

// Eight samples lifted by their gains with their draws, as liftedSample
// lifts each. With a black level of 0 (a RAW file's, unless -b sets one)
// the steps for black fall away: a sample of 0 is lifted to the dither's
// fraction, which truncates to 0 again.
template <bool kBlackIsZero>
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE I32x8 liftedEight(I32x8 value, F32x8 gain, I32x8 draw, I32x8 black,
                                                               I32x8 white) {
    const F32x8 fraction = __builtin_convertvector(draw, F32x8) * 0x1.0p-16f;
    if (kBlackIsZero) {
        const I32x8 baked = __builtin_convertvector(__builtin_convertvector(value, F32x8) * gain + fraction, I32x8);
        return baked < white ? baked : white;
    }
    const F32x8 lifted = __builtin_convertvector(value - black, F32x8) * gain + fraction;
    I32x8 baked = black + __builtin_convertvector(lifted, I32x8);
    baked = baked < white ? baked : white;
    const I32x8 keep = value <= black;
    return (value & keep) | (baked & ~keep);
}

// The gains of a chunk's even and odd pixels between grid columns j and
// j + 1: their weights times the pair's gains of the row.
struct ChunkGains {
    F32x8 even, odd;
};
struct PairGains {
    F32x8 leftEven, leftOdd, rightEven, rightOdd;
};
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE PairGains gainsOfPair(const float* blended, size_t j) {
    const float* b = blended + 2 * j;
    return {eightOf(b[0]), eightOf(b[1]), eightOf(b[2]), eightOf(b[3])};
}
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE ChunkGains gainsOfChunk(const PairGains& pair, const float* weights) {
    F32x8 leftEven, leftOdd, rightEven, rightOdd;
    std::memcpy(&leftEven, weights, sizeof leftEven);
    std::memcpy(&leftOdd, weights + 8, sizeof leftOdd);
    std::memcpy(&rightEven, weights + 16, sizeof rightEven);
    std::memcpy(&rightOdd, weights + 24, sizeof rightOdd);
    return {pair.leftEven * leftEven + pair.rightEven * rightEven, pair.leftOdd * leftOdd + pair.rightOdd * rightOdd};
}

// The gains of a chunk at x whose first pixel lies between grid columns j
// and j + 1 and whose last one does not: each pixel's from its own pair,
// blended by a mask where the chunk spans two pairs, one by one where it
// spans more.
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE ChunkGains gainsAcrossPairs(const RowBake& bake, size_t j, int x,
                                                                        ChunkGains gains, const float* weights) {
    const int boundary = bake.segmentStart[j + 1];
    if (bake.segmentStart[j + 2] >= x + kChunk) {
        const ChunkGains next = gainsOfChunk(gainsOfPair(bake.blended, j + 1), weights);
        const I32x8 evenColumns = I32x8{0, 2, 4, 6, 8, 10, 12, 14} + x;
        gains.even = evenColumns < boundary ? gains.even : next.even;
        gains.odd = evenColumns + 1 < boundary ? gains.odd : next.odd;
        return gains;
    }
    size_t k = j;
    for (int lane = 0; lane < kChunk; ++lane) {
        while (bake.segmentStart[k + 1] <= x + lane) ++k;
        (lane % 2 == 0 ? gains.even : gains.odd)[lane / 2] = gainAt(bake, k, x + lane);
    }
    return gains;
}

// The chunk at x baked with its gains.
template <bool kBlackIsZero>
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE void bakeChunk(uint16_t* row, const uint16_t* draws, int x,
                                                           const ChunkGains& gains, I32x8 black, I32x8 white) {
    const I32x8 low = I32x8{} + 0xffff;
    I32x8 pairs, drawPairs;
    std::memcpy(&pairs, row + x, sizeof pairs);
    std::memcpy(&drawPairs, draws + x, sizeof drawPairs);
    const I32x8 even = liftedEight<kBlackIsZero>(pairs & low, gains.even, drawPairs & low, black, white);
    const I32x8 odd = liftedEight<kBlackIsZero>(I32x8(core::U32x8(pairs) >> 16), gains.odd,
                                                I32x8(core::U32x8(drawPairs) >> 16), black, white);
    pairs = even | (odd << 16);
    std::memcpy(row + x, &pairs, sizeof pairs);
}

// The row a pair of grid columns at a time: its chunks that lie wholly
// between the two, then the one that reaches beyond them; the last pixels
// of a row whose width is not a multiple of the chunk one by one.
template <bool kBlackIsZero>
AMBERTIDE_TARGET_AVX2 void bakeRowAvx2With(const RowBake& bake, const float* chunkWeights, uint16_t* row,
                                           const uint16_t* draws) {
    const I32x8 black = I32x8{} + bake.black, white = I32x8{} + bake.white;
    const int chunks = bake.width / kChunk;
    int c = 0;
    for (size_t j = 0; j + 1 < bake.columns && c < chunks; ++j) {
        const int end = bake.segmentStart[j + 1];
        if (c * kChunk >= end) continue;  // within the chunk before
        const PairGains pair = gainsOfPair(bake.blended, j);
        const int whole = std::min(chunks, end / kChunk);
        for (; c < whole; ++c)
            bakeChunk<kBlackIsZero>(row, draws, c * kChunk,
                                    gainsOfChunk(pair, chunkWeights + size_t(c) * kChunkWeights), black, white);
        if (c < chunks && c * kChunk < end) {
            const float* weights = chunkWeights + size_t(c) * kChunkWeights;
            bakeChunk<kBlackIsZero>(row, draws, c * kChunk,
                                    gainsAcrossPairs(bake, j, c * kChunk, gainsOfChunk(pair, weights), weights),
                                    black, white);
            ++c;
        }
    }
    bakeSamples(bake, row, draws, c * kChunk, bake.width);
}

AMBERTIDE_TARGET_AVX2 void bakeRowAvx2(const RowBake& bake, const float* chunkWeights, uint16_t* row,
                                       const uint16_t* draws) {
    if (bake.black == 0) return bakeRowAvx2With<true>(bake, chunkWeights, row, draws);
    bakeRowAvx2With<false>(bake, chunkWeights, row, draws);
}
#endif

// Where a pixel's centre lies between the grid's points along one
// direction, at index (in points from the first): the point before it and
// the weight of the one after it; beyond the grid, the edge point's gain
// holds.
std::pair<int, float> gridStepAt(double index, int points) {
    if (index >= points - 1) return {points - 2, 1.0f};
    if (index > 0) return {int(index), float(index - int(index))};
    return {0, 0.0f};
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

FlatFieldMeter::FlatFieldMeter(FrameKind kind, int width, int rows, double black, double white,
                               core::VectorUnit unit)
    : kind_(kind),
      unit_(core::usableVectorUnit(unit)),
      width_(std::max(width, 0)),
      rows_(std::max(rows, 0)),
      black_(black),
      white_(white),
      clipLevel_(uint16_t(std::clamp(std::ceil(white), 0.0, 65535.0))),
      blockRows_(size_t(kBlockRows)) {
    for (int bx = 0; bx <= kBlockColumns; ++bx) columnEdges_.push_back(bx * width_ / kBlockColumns);
    for (int by = 0; by < kBlockRows; ++by) {
        BlockRow& blocks = blockRows_[size_t(by)];
        blocks.first = by * rows_ / kBlockRows;
        blocks.end = (by + 1) * rows_ / kBlockRows;
    }
}

void FlatFieldMeter::startBlockRow(BlockRow& blocks) const {
    // Made as the row of blocks begins and given back as it ends, so that
    // the rows of blocks measured one after the other reuse the same memory.
    blocks.columnSums.resize(2 * size_t(width_));
    blocks.samples.resize(size_t(kBlockColumns) * kCfaPositions);
    const size_t each = size_t(width_ / kBlockColumns + 2) * size_t(blocks.end - blocks.first + 2) /
                            (4 * kWindowRows * kWindowColumns / 4) + 4;
    for (auto& s : blocks.samples) s.reserve(each);
}

int FlatFieldMeter::blockRows() { return kBlockRows; }

std::pair<int, int> FlatFieldMeter::rowsOfBlockRow(int by) const {
    const BlockRow& blocks = blockRows_[size_t(by)];
    return {blocks.first, blocks.end};
}

void FlatFieldMeter::addRows(const ImageView& band, int top, int first, int end) {
    int by = 0;
    while (by + 1 < kBlockRows && blockRows_[size_t(by)].end <= first) ++by;
    const size_t width = size_t(width_);
    const int last = std::min(end, rows_);
    for (int y = std::max(first, 0); y < last;) {
        while (blockRows_[size_t(by)].end <= y) ++by;
        BlockRow& blocks = blockRows_[size_t(by)];
        // The rows from y to the end of its window (or of the band).
        const int windowEnd = blocks.first + ((y - blocks.first) / kWindowRows + 1) * kWindowRows;
        const int segmentEnd = std::min({last, windowEnd, blocks.end});
        // Rows given again (which no caller does) are not counted twice.
        if (blocks.rowsGiven == blocks.end - blocks.first) {
            y = segmentEnd;
            continue;
        }
        if (blocks.columnSums.empty()) startBlockRow(blocks);
        for (int parity = 0; parity < 2; ++parity) {
            const uint16_t* rows[kWindowRows / 2];
            size_t n = 0;
            for (int r = y + ((y & 1) != parity ? 1 : 0); r < segmentEnd; r += 2) rows[n++] = band.row(r - top);
            uint32_t& windowRows = blocks.windowRows[size_t(parity)];
            uint32_t* sums = blocks.columnSums.data() + size_t(parity) * width;
            for (size_t done = 0; done < n;) {
                const size_t added = addSomeRowsCounting(unit_, rows + done, std::min(n - done, kMostRowsAtOnce),
                                                         width, clipLevel_, sums, windowRows == 0, blocks.clipped);
                done += added;
                windowRows += uint32_t(added);
            }
        }
        blocks.rowsGiven += segmentEnd - y;
        const bool lastOfBlockRow = blocks.rowsGiven == blocks.end - blocks.first;
        if (lastOfBlockRow || segmentEnd == windowEnd) closeWindow(blocks);
        if (lastOfBlockRow) finishBlockRow(blocks);
        y = segmentEnd;
    }
}

void FlatFieldMeter::closeWindow(BlockRow& blocks) {
    const size_t width = size_t(width_);
    for (int parity = 0; parity < 2; ++parity) {
        const uint32_t rows = blocks.windowRows[size_t(parity)];
        if (rows == 0) continue;
        const uint32_t* sums = blocks.columnSums.data() + size_t(parity) * width;
        for (int bx = 0; bx < kBlockColumns; ++bx) {
            const int x0 = columnEdges_[size_t(bx)], x1 = columnEdges_[size_t(bx + 1)];
            std::vector<float>* ofBlock = &blocks.samples[size_t(bx) * kCfaPositions + size_t(parity) * 2];
            const auto addMeans = [&](int x, const WindowSums& window) {
                for (int q = 0; q < 2; ++q)
                    if (window.columns[q] > 0)
                        ofBlock[(x + q) & 1].push_back(float(window.sum[q]) / float(window.columns[q] * rows));
            };
            int x = x0;
            // Whole windows, whose number of columns the compiler knows.
            for (; x + kWindowColumns <= x1; x += kWindowColumns) addMeans(x, sumsOfWindow(sums, x, x + kWindowColumns));
            if (x < x1) addMeans(x, sumsOfWindow(sums, x, x1));
        }
        blocks.windowRows[size_t(parity)] = 0;
    }
}

void FlatFieldMeter::finishBlockRow(BlockRow& blocks) {
    for (int p = 0; p < kCfaPositions; ++p) {
        blocks.levels[size_t(p)].resize(size_t(kBlockColumns));
        for (int bx = 0; bx < kBlockColumns; ++bx)
            blocks.levels[size_t(p)][size_t(bx)] = middleMeanOf(blocks.samples[size_t(bx) * kCfaPositions + size_t(p)], unit_) - black_;
    }
    std::vector<std::vector<float>>().swap(blocks.samples);
    std::vector<uint32_t>().swap(blocks.columnSums);
}

bool FlatFieldMeter::complete() const {
    return std::all_of(blockRows_.begin(), blockRows_.end(),
                       [](const BlockRow& blocks) { return blocks.rowsGiven == blocks.end - blocks.first; });
}

FlatFieldMeasurement FlatFieldMeter::result() const {
    if (width_ < kBlockColumns * 2 || rows_ < kBlockRows * 2) return refused("the image is too small to measure");
    if (!complete()) return refused("not every row of it was measured");
    const FrameOfImage frame = frameOf(kind_, width_, rows_);
    Levels levels;
    for (int by = 0; by < kBlockRows; ++by) {
        const BlockRow& blocks = blockRows_[size_t(by)];
        levels.clipped += blocks.clipped;
        const int y0 = blocks.first, y1 = blocks.end;
        for (int bx = 0; bx < kBlockColumns; ++bx) {
            const int x0 = columnEdges_[size_t(bx)], x1 = columnEdges_[size_t(bx + 1)];
            for (int p = 0; p < kCfaPositions; ++p) {
                // The middle of the position's samples in the block.
                const int top = y0 + ((y0 & 1) != p / 2), left = x0 + ((x0 & 1) != p % 2);
                const int bottom = y1 - 1 - (((y1 - 1) & 1) != p / 2), right = x1 - 1 - (((x1 - 1) & 1) != p % 2);
                const double y = (top + bottom) / 2.0 + frame.top + 0.5;
                const double x = (left + right) / 2.0 + frame.left + 0.5;
                levels.blocks[size_t(p)].push_back(
                    {y / frame.height, x / frame.width, blocks.levels[size_t(p)][size_t(bx)]});
            }
        }
    }
    levels.samples = uint64_t(width_) * uint64_t(rows_);
    const double black = black_, white = white_;
    const double clippedShare = double(levels.clipped) / double(levels.samples);
    if (clippedShare > kMaxClippedShare)
        return refused(percent(clippedShare) + " of its samples are at the white level (at most " +
                       percent(kMaxClippedShare) + " may be)");

    std::array<Surface, kCfaPositions> surfaces;
    std::array<double, kCfaPositions> centre{};
    double worstStructure = 0;
    for (int p = 0; p < kCfaPositions; ++p) {
        if (!fitSurface(unit_, levels.blocks[size_t(p)], surfaces[size_t(p)])) return refused("its levels fit no surface");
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

FlatFieldMeasurement measureFlatField(const ImageView& image, FrameKind kind, double black, double white,
                                      Scheduler* scheduler) {
    FlatFieldMeter meter(kind, image.width, image.usableRows(), black, white);
    forEachBand(scheduler, size_t(FlatFieldMeter::blockRows()), [&](size_t firstRow, size_t endRow) {
        for (size_t by = firstRow; by < endRow; ++by) {
            const auto [first, end] = meter.rowsOfBlockRow(int(by));
            meter.addRows(image, 0, first, end);
        }
    });
    return meter.result();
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

FlatFieldBake::FlatFieldBake(const FlatFieldGrid& grid, FrameKind kind, int width, int height, uint16_t black,
                             uint16_t white, uint64_t seed, core::VectorUnit unit)
    : grid_(grid),
      placement_(gridPlacement(grid, kind, width, height)),
      width_(std::max(width, 0)),
      height_(height),
      black_(black),
      white_(white),
      seed_(seed ^ kFlatFieldDitherSalt),
      unit_(core::usableVectorUnit(unit)),
      rightWeight_(size_t(width_)),
      leftWeight_(size_t(width_)),
      segmentStart_(size_t(grid.columns), width_) {
    // The grid column left of each pixel's centre rises with the column, so
    // the columns of one pair of grid columns follow each other.
    int segment = -1;
    for (int x = 0; x < width_; ++x) {
        const auto [left, weight] =
            gridStepAt(((x + 0.5) / width_ - placement_.originH) / placement_.spacingH, grid.columns);
        while (segment < left) segmentStart_[size_t(++segment)] = x;
        rightWeight_[size_t(x)] = weight;
        leftWeight_[size_t(x)] = 1 - weight;
    }
#if AMBERTIDE_AVX2_VERSIONS
    if (unit_ >= core::VectorUnit::Avx2) {
        const int chunks = width_ / kChunk;
        chunkWeights_.resize(size_t(chunks) * kChunkWeights);
        for (int c = 0; c < chunks; ++c) {
            float* weights = chunkWeights_.data() + size_t(c) * kChunkWeights;
            for (int lane = 0; lane < kChunk; ++lane) {
                const size_t x = size_t(c * kChunk + lane), at = size_t(lane % 2 * 8 + lane / 2);
                weights[at] = leftWeight_[x];
                weights[16 + at] = rightWeight_[x];
            }
        }
    }
#endif
}

void FlatFieldBake::blendGridRows(int y, Scratch& scratch) const {
    const auto [upper, lowerWeight] =
        gridStepAt(((y + 0.5) / height_ - placement_.originV) / placement_.spacingV, grid_.rows);
    const size_t columns = size_t(grid_.columns);
    scratch.blended.resize(2 * columns);
    const float upperWeight = 1 - lowerWeight;
    float* blended = scratch.blended.data();
    for (size_t parity = 0; parity < 2; ++parity) {
        const float* above = grid_.gains[size_t(y & 1) * 2 + parity].data() + size_t(upper) * columns;
        const float* below = above + columns;
        for (size_t j = 0; j < columns; ++j) blended[2 * j + parity] = above[j] * upperWeight + below[j] * lowerWeight;
    }
}

void FlatFieldBake::bakeRow(int y, uint16_t* row, Scratch& scratch) const {
    blendGridRows(y, scratch);
    scratch.draws.resize(size_t(width_));
    Dither::forRow(seed_, size_t(y)).fill(scratch.draws.data(), scratch.draws.size());
    const RowBake bake{scratch.blended.data(), leftWeight_.data(), rightWeight_.data(), segmentStart_.data(),
                       size_t(grid_.columns), width_, black_, white_};
#if AMBERTIDE_AVX2_VERSIONS
    if (unit_ >= core::VectorUnit::Avx2)
        return bakeRowAvx2(bake, chunkWeights_.data(), row, scratch.draws.data());
#endif
    bakeRowPlain(bake, row, scratch.draws.data());
}

void applyFlatField(const ImageView& image, const FlatFieldGrid& grid, FrameKind kind, uint16_t black,
                    uint16_t white, uint64_t seed, Scheduler* scheduler) {
    const int rows = image.usableRows();
    if (rows == 0) return;
    const FlatFieldBake bake(grid, kind, image.width, image.height, black, white, seed);
    forEachBand(scheduler, size_t(rows), [&](size_t first, size_t end) {
        FlatFieldBake::Scratch scratch;
        for (size_t y = first; y < end; ++y) bake.bakeRow(int(y), image.row(int(y)), scratch);
    });
}
