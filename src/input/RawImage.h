#pragma once
// The image cut out of a RAW file and its preview.
#include <cstdint>
#include <vector>

#include "core/ImageView.h"
#include "core/UninitialisedBuffer.h"

struct RawImage {
    SampleBuffer samples;           // row-major, width x height
    std::vector<uint8_t> preview;   // 320 x 240 RGB
    int width = 0;
    int height = 0;

    [[nodiscard]] ImageView view() { return ImageView::of(samples, width, height); }
};
