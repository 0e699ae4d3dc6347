#pragma once
// The picture of a measured flat field that -fd writes beside the DNG
// (NAME.flatfield.png), for the photographer to look at: the frame an
// eighth of its size, its falloff as grey (white where the frame is as
// bright as its centre, as a display shows the light that reaches it) and
// its colour shift as colour, four times as strong as it is so that a shift
// of a few percent shows (a corner that the lens makes red is red); below it
// a scale: a grey bar from 0 EV (left) to -3 EV (right) with a tick each
// stop, and a colour bar from a red/green shift of -10% (left) to +10%
// (right) with ticks at -10%, 0 and +10%.
#include <array>
#include <cstdint>
#include <vector>

#include "codec/JpegDecoder.h"
#include "sensor/FlatField.h"

// The picture row by row: its rows are made one at a time as they are
// written, so that the whole picture (some 560 KB) is never held.
class FlatFieldPicture {
public:
    explicit FlatFieldPicture(const FlatFieldGrid& grid);

    [[nodiscard]] static uint32_t width();
    [[nodiscard]] static uint32_t height();
    // Row y's width() pixels, red, green and blue, into pixels.
    void row(uint32_t y, uint8_t* pixels) const;

private:
    int rows_;                                   // of the grid
    std::vector<float> along_;                   // each grid row's colours along the picture's columns
    std::array<std::vector<uint8_t>, 2> evBar_;  // the scale's rows: without and with the ticks
    std::array<std::vector<uint8_t>, 2> shiftBar_;
};

// The whole picture.
[[nodiscard]] codec::RgbImage flatFieldPicture(const FlatFieldGrid& grid);
