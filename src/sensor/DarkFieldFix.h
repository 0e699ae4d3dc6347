#pragma once
// The dark field fix: the camera's per-column dark levels subtracted from a
// raw mosaic, either the 3968-column frame of a RAW file or the 3920-column
// image of a camera DNG (whose columns pick their offsets 23 further on), as
// the caller says (FrameKind).
//
// Safe on a hand-edited sensdb.ini: nothing is read or written outside the
// image, a column without an offset in the list (the list is too short) gets
// offset 0, an offset that is not a number (NaN) counts as 0, and a drop
// beyond the sample range empties the pixel (or, negative, fills it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/ImageView.h"
#include "core/Scheduler.h"
#include "sensor/FrameKind.h"
#include "sensor/Dither.h"

// A DNG image's column x takes the offset of RAW frame column x + 23.
constexpr int kDngOffsetColumnShift = 23;

// The pixel lowered by drop (raised when drop is negative), kept in 0..65535.
[[nodiscard]] inline uint16_t loweredBy(uint16_t pixel, int32_t drop) {
    const int32_t value = static_cast<int32_t>(pixel) - drop;
    return static_cast<uint16_t>(value < 0 ? 0 : value > 65535 ? 65535 : value);
}

// The drops of the standard (dithered) mode for the columns of an image:
// pixel (x, y) drops by whole[x], plus one when its draw of the dither rounds
// the fraction up. A drop lies in -65536..65537, so whole drops and drops
// are exact in 32 bits.
class DitheredDrops {
public:
    // The levels of the camera scaled by the ISO gain, for an image of width
    // columns of this kind.
    DitheredDrops(const std::vector<float>& levels, FrameKind kind, int width, uint16_t iso);

    [[nodiscard]] size_t width() const { return whole_.size(); }
    // The whole part of each column's drop.
    [[nodiscard]] const std::vector<int32_t>& wholeDrops() const { return whole_; }
    // The drop of a pixel of column x whose round-up flag is roundUp.
    [[nodiscard]] int32_t dropOf(size_t x, uint8_t roundUp) const { return whole_[x] + roundUp; }

    // The round-up flags of row y of the image seeded with seed: flags[x] is
    // 1 where the pixel drops by one more than its column's whole drop, else
    // 0. draws is the caller's room for the row's draws of the dither.
    void roundUpsOfRow(uint64_t seed, size_t y, std::vector<uint16_t>& draws, uint8_t* flags) const;
    // Row y of the image lowered by its dithered drops, in place.
    void subtractFromRow(uint64_t seed, size_t y, std::vector<uint16_t>& draws, uint16_t* row) const;

private:
    // Row y's draws of the dither, in draws.
    const uint16_t* drawsOfRow(uint64_t seed, size_t y, std::vector<uint16_t>& draws) const;

    std::vector<int32_t> whole_;
    // A pixel rounds up when its 16-bit draw lies above its column's limit.
    std::vector<uint16_t> limit_;
    // Whole drops of 0 to 65534 (every calibrated camera's), also as 16-bit
    // numbers: with them a row is worked on in 16-bit lanes.
    std::vector<uint16_t> whole16_;
    bool fitSixteenBits_ = true;
};

// The caller's own work on the rows of the image around the fix, so that a
// row is read from memory once for all of it: before(begin, end) makes rows
// begin..end ready just before the fix changes them, after(begin, end) takes
// them once they are done. Both run on the thread that works those rows, a
// few rows at a time; either may be empty.
struct DarkFieldRowSteps {
    std::function<void(size_t, size_t)> before;
    std::function<void(size_t, size_t)> after;
};

class DarkFieldFix {
public:
    // seed: Dither::seedFor the image, so its dither is its own. The image
    // is worked on in bands of rows on the threads of the run's scheduler
    // (none: on the calling thread alone); every row has its own dither, so
    // the result is the same for any number of threads.
    explicit DarkFieldFix(uint64_t seed, Scheduler* scheduler = nullptr) : seed_(seed), scheduler_(scheduler) {}

    // Subtracts the per-column levels, scaled by the ISO gain. Standard mode
    // dithers each pixel with one draw of the dither so that fractional
    // offsets act on average (the drop is floor(offset x gain + u), computed
    // exactly, so an integer offset always drops by itself and an offset of
    // 0 never changes a pixel); it leaves an image unchanged whose width is
    // not that of its kind (3968 for a RAW frame, 3920 for a camera DNG).
    // With estimateRows it also estimates a level for every row of each
    // sensor half from the image's dark pixels, without dither; that
    // estimate reads every row first, so steps.before is then called once for
    // all rows. True when the rows were worked on (every row went through
    // both steps), false when the image was left as it is (and neither step
    // was called).
    bool apply(const ImageView& image, FrameKind kind, const std::vector<float>& levels, uint16_t iso,
               bool estimateRows, const DarkFieldRowSteps& steps = {});

    // The standard mode's drops for an image of width columns of this kind,
    // for a caller that holds only a few of its rows at a time (a RAW image
    // streamed into its DNG): subtractFromRow(seed(), y, ...) on every row y
    // gives what apply gives. None where apply leaves the image unchanged
    // (its width is not that of its kind).
    [[nodiscard]] std::optional<DitheredDrops> rowDrops(FrameKind kind, const std::vector<float>& levels,
                                                        uint16_t iso, int width) const;
    [[nodiscard]] uint64_t seed() const { return seed_; }

private:
    uint64_t seed_;
    Scheduler* scheduler_;
};
