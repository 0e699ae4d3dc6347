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
#include "codec/JpegDecoder.h"
#include "sensor/FlatField.h"

[[nodiscard]] codec::RgbImage flatFieldPicture(const FlatFieldGrid& grid);
