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
#include <cstdint>
#include <vector>

#include "core/ImageView.h"
#include "sensor/FrameKind.h"
#include "sensor/Dither.h"

// A DNG image's column x takes the offset of RAW frame column x + 23.
constexpr int kDngOffsetColumnShift = 23;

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
    // sensor half from the image's dark pixels, without dither.
    void apply(const ImageView& image, FrameKind kind, const std::vector<float>& levels, uint16_t iso,
               bool estimateRows);

private:
    uint64_t seed_;
    unsigned threadCount_;
};
