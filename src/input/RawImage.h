#pragma once
// The image cut out of a RAW file and its preview.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ImageView.h"
#include "core/UninitialisedBuffer.h"

class RawImageStream;

struct RawImage {
    SampleBuffer samples;           // row-major, width x height; empty when the rows are streamed
    std::vector<uint8_t> preview;   // 320 x 240 RGB
    int width = 0;
    int height = 0;
    // Set instead of samples when the rows are read only as the DNG is
    // written (RawImageStream).
    std::shared_ptr<RawImageStream> stream;

    [[nodiscard]] ImageView view() { return ImageView::of(samples, width, height); }
};
