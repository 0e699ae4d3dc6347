#pragma once
// The repair of a defective vertical pixel line of the sensor.
//
// The sensor database keeps its coordinates in the RAW frame (3968 columns);
// for the 3920-column image of a camera DNG they are shifted (see below).
// Safe on a hand-edited
// sensdb.ini: nothing is read or written outside the image, and a segment
// that does not lie inside it is skipped.
#include <cstdint>
#include <vector>

#include "core/ImageView.h"
#include "sensor/FrameKind.h"

// A DNG image starts this many rows and columns into the RAW frame, as the
// pixel-line segments are shifted.
constexpr int kDngLineRowShift = 6;
constexpr int kDngLineColumnShift = 24;
// The value a marked (test mode) pixel gets: white for 14-bit samples.
constexpr uint16_t kMarkValue = 16383;

// Repairs (or, with markOnly, paints white) every segment of lines (column,
// first row, column again, end row), listed in RAW frame coordinates. On a
// camera DNG's image (kind) a segment's end row is limited to the height,
// then its first row moves up by 6 and its column left by 24 (the end row is
// not shifted). A segment that does not lie inside the image after that, or
// whose first row lies below its end row, is skipped. Returns false at the
// first segment that is not vertical (the ones before stay repaired).
bool fixPixelLine(const ImageView& image, FrameKind kind, const std::vector<uint16_t>& lines, bool markOnly);

// Replaces the pixel at (x, y) by the mean of its nearest pixels of the same
// colour in other columns. The caller guarantees that (x, y) lies in the
// width x height image that pixel points into; only neighbours inside that
// image are read.
void interpolatePixel(uint16_t* pixel, int x, int y, int width, int height);
