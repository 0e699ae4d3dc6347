#pragma once
// The flat field of a camera and lens: for each of the four colour-filter
// positions of the mosaic a smooth surface of gains over the picture, which
// lifts every part of the image to the brightness and colour of its centre.
// It is measured from one exposure of an evenly lit white surface, and it is
// either written into the DNG as gain maps that raw developers apply, or
// baked into the samples.
//
// The grid is kept in the coordinates of the 3968 x 2646 RAW frame, like the
// sensor database's values, so that one calibration serves the camera's
// RAW files and its own DNGs (a 3920 x 2638 cut of that frame) alike; where
// the grid lies on a given image is gridPlacement's answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Compiler.h"
#include "core/ImageView.h"
#include "core/Scheduler.h"
#include "sensor/FrameKind.h"

// The grid the measurement makes: 33 x 23 points over the whole frame, one
// every 124 columns and 120 rows. A lens's falloff changes by less than 1%
// between two such points even in the corners of a 21 mm lens, so that the
// bilinear interpolation of the readers follows the surface closely, and the
// blocks between them hold some 3,700 samples of each position, enough for
// a level that noise does not move by more than 0.1%.
constexpr int kFlatGridColumns = 33;
constexpr int kFlatGridRows = 23;

// The gains a flat field may have. Below 0.5 a part of the picture would be
// twice as bright as its centre, which no lens does; above 8 (3 EV) there is
// too little light left to lift. A map with a gain outside is no flat field:
// refused when it is measured and when it is read.
constexpr float kSmallestFlatGain = 0.5f;
constexpr float kLargestFlatGain = 8.0f;

// The four colour-filter positions: position p is the pixels of rows of
// parity p / 2 and columns of parity p % 2 (red, green on the red rows,
// green on the blue rows, blue for the M8's pattern).
constexpr int kCfaPositions = 4;

struct FlatFieldGrid {
    int rows = 0;     // points from top to bottom
    int columns = 0;  // points from left to right
    // For each position rows x columns gains, row after row: point (i, j)
    // lies at i / (rows - 1) of the RAW frame's height and j / (columns - 1)
    // of its width (half-pixel centres: pixel (y, x) lies at (y + 0.5) /
    // height and (x + 0.5) / width).
    std::array<std::vector<float>, kCfaPositions> gains;

    [[nodiscard]] float gain(int position, int i, int j) const {
        return gains[size_t(position)][size_t(i) * size_t(columns) + size_t(j)];
    }
};

// Whether a grid can be used: at least 2 x 2 points, gains for each point
// of every position, each a number within kSmallestFlatGain..kLargestFlatGain.
// Empty when it can, else why not.
[[nodiscard]] std::string flatFieldGridFault(const FlatFieldGrid& grid);

// Where the grid's points lie on an image of this kind and size, in the
// image's relative coordinates (0 its top or left edge, 1 the other): the
// first point at origin, the next ones spacing further on, as a GainMap
// gives them.
struct GridPlacement {
    double originV = 0, originH = 0;
    double spacingV = 0, spacingH = 0;
};
[[nodiscard]] GridPlacement gridPlacement(const FlatFieldGrid& grid, FrameKind kind, int width, int height);

// What the measurement of a flat frame found: the grid, or why the image is
// not a flat field.
struct FlatFieldMeasurement {
    std::optional<FlatFieldGrid> grid;
    std::string refusal;
};

// The limits of the measurement.
constexpr double kMaxClippedShare = 0.005;    // of the samples at the white level
constexpr double kMinCentreLevel = 0.05;      // of the range from black to white
constexpr double kMaxStructure = 0.03;        // a block's level from the smooth surface
constexpr double kMaxBrighterThanCentre = 0.03;

// The measurement of a flat frame from its rows, as they come: from a
// RAW file streamed into its DNG, or from an image held whole. Each
// position's level is measured in 32 x 22 blocks, robustly (so that dust,
// hot pixels, noise and the pixel line do not show): the mean of the
// middle half of the means of its samples in windows of 16 x 16 pixels,
// some 60 means in each block, found by counting each one's place, not
// by a sort.
// A smooth surface (a polynomial of degree 6 in both
// directions together) is fitted to those levels, and each gain is the
// surface's value at the centre over its value at the point. Refused: an
// image with more than kMaxClippedShare of its samples at or above the
// white level, a centre below kMinCentreLevel of the range, a block further
// than kMaxStructure from the surface (a picture, a hand before the lens),
// a surface brighter than its centre by more than kMaxBrighterThanCentre (a
// gradient, a lamp to one side), or gains outside their range.
class FlatFieldMeter {
public:
    // An image of width x rows linear values of this kind, whose black level
    // is black and white level white. unit: the widest vector version the
    // measurement may use (every one gives the same grid).
    FlatFieldMeter(FrameKind kind, int width, int rows, double black, double white,
                   core::VectorUnit unit = core::widestVectorUnit());

    // Rows first to end - 1, row y at band.row(y - top). Each row is given
    // once; rows of different rows of blocks (rowsOfBlockRow) may be given
    // on different threads at once, those of one block row on one thread.
    void addRows(const ImageView& band, int top, int first, int end);

    // The rows of image of block row by: first and end.
    [[nodiscard]] std::pair<int, int> rowsOfBlockRow(int by) const;
    [[nodiscard]] static int blockRows();

    // Whether every row was given.
    [[nodiscard]] bool complete() const;

    // Once every row was given: the grid, or why the image is not a flat
    // field.
    [[nodiscard]] FlatFieldMeasurement result() const;

private:
    // One row of blocks as its rows come: the measured samples of each block
    // and position, and once its last row came, their levels.
    struct BlockRow {
        int first = 0, end = 0;  // its rows
        int rowsGiven = 0;
        uint64_t clipped = 0;
        std::vector<std::vector<float>> samples;  // of block bx and position p: samples[bx * 4 + p]
        std::array<std::vector<double>, kCfaPositions> levels;  // of block bx, above black
        // The window of rows being summed: each column's sum for the rows of
        // each parity (columnSums[parity * width + x]), and how many rows.
        std::vector<uint32_t> columnSums;
        std::array<uint32_t, 2> windowRows{};
    };
    void startBlockRow(BlockRow& blocks) const;
    void closeWindow(BlockRow& blocks);
    void finishBlockRow(BlockRow& blocks);

    FrameKind kind_;
    core::VectorUnit unit_;
    int width_, rows_;
    double black_, white_;
    uint16_t clipLevel_;
    std::vector<int> columnEdges_;  // block bx spans columns columnEdges_[bx] to columnEdges_[bx + 1] - 1
    std::vector<BlockRow> blockRows_;
};

// The whole image measured (a FlatFieldMeter given every row of image, its
// rows of blocks on the scheduler's threads).
[[nodiscard]] FlatFieldMeasurement measureFlatField(const ImageView& image, FrameKind kind, double black,
                                                    double white, Scheduler* scheduler = nullptr);

// What a grid does, for the line that reports a calibration: how far the
// corners fall off (the mean green gain of the four corners, in stops, as
// a negative number), and the largest colour shift, (the green gain over
// the red or blue one) - 1 at the point where it is largest in size, which
// pair it is and where that point lies ("top left", "centre", "bottom").
struct FlatFieldSummary {
    double cornersEv = 0;
    double colourShift = 0;
    const char* pair = "red/green";
    const char* where = "centre";
};
[[nodiscard]] FlatFieldSummary summariseFlatField(const FlatFieldGrid& grid);

// The flat field baked into the samples: each sample's part above black
// multiplied by its gain, the gains of the four grid points around the
// pixel's centre weighted bilinearly as a GainMap weights them (the edge
// points' gains held beyond the grid), rounded with the dither of the dark
// field fix (seeded from seed, Dither::seedFor the image, but drawing other
// values than its dark field; each row its own, so that any order of rows
// and any number of threads give the same result), and kept at most white;
// a sample at or below black stays as it is.
class FlatFieldBake {
public:
    // unit: the widest vector version the bake may use (every one gives
    // the same samples).
    FlatFieldBake(const FlatFieldGrid& grid, FrameKind kind, int width, int height, uint16_t black,
                  uint16_t white, uint64_t seed, core::VectorUnit unit = core::widestVectorUnit());

    // The room one thread's rows are worked in.
    struct Scratch {
        std::vector<uint16_t> draws;
        std::vector<float> blended;
    };
    // Row y of the image (width samples), baked in place.
    void bakeRow(int y, uint16_t* row, Scratch& scratch) const;

private:
    // The grid's two rows around row y blended, for the row's two positions:
    // scratch.blended[2 j + parity] for grid column j. Each pixel's gain is
    // then the blend of two of these along the row.
    void blendGridRows(int y, Scratch& scratch) const;

    const FlatFieldGrid& grid_;
    GridPlacement placement_;
    int width_ = 0;
    int height_ = 0;
    uint16_t black_ = 0;
    uint16_t white_ = 0;
    uint64_t seed_ = 0;
    core::VectorUnit unit_;
    // For each column: the weight of the grid column right of it, and
    // 1 - that; the columns between grid columns j and j + 1 are
    // segmentStart_[j] to segmentStart_[j + 1] - 1.
    std::vector<float> rightWeight_;
    std::vector<float> leftWeight_;
    std::vector<int> segmentStart_;
    // The same weights in the order the AVX2 bake reads them.
    std::vector<float> chunkWeights_;
};

// The whole image baked, its rows in bands on the scheduler's threads.
void applyFlatField(const ImageView& image, const FlatFieldGrid& grid, FrameKind kind, uint16_t black,
                    uint16_t white, uint64_t seed, Scheduler* scheduler = nullptr);
