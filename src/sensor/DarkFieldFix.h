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
#include <vector>

#include "core/ImageView.h"
#include "sensor/FrameKind.h"
#include "sensor/Dither.h"

// A DNG image's column x takes the offset of RAW frame column x + 23.
constexpr int kDngOffsetColumnShift = 23;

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
    // is worked on in bands of rows on threadCount threads (the image's
    // share of the run's threads; 0 counts as 1); every row has its own
    // dither, so the result is the same for any number of threads.
    explicit DarkFieldFix(uint64_t seed, unsigned threadCount = 1) : seed_(seed), threadCount_(threadCount) {}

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

private:
    uint64_t seed_;
    unsigned threadCount_;
};
