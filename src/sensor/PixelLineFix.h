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

// A segment as it lies in the image: column x, rows y0 to y1 - 1.
struct PixelLineSegment {
    int x = 0;
    int y0 = 0;
    int y1 = 0;
};

// The segments fixPixelLine repairs on an image of width x rows of this
// kind, in the order of the list; vertical is false when the list stopped
// at a segment that is not vertical.
std::vector<PixelLineSegment> pixelLineSegments(int width, int rows, FrameKind kind,
                                                const std::vector<uint16_t>& lines, bool& vertical);

// Repairs (or, with markOnly, paints white) the segments, given as they lie
// in image, one after the other: a segment's repair reads the pixels the
// ones before it repaired.
void fixPixelLineSegments(const ImageView& image, const std::vector<PixelLineSegment>& segments, bool markOnly);

// True when no segment's repair can read a pixel that another one repairs:
// no two segments lie within two columns of each other. Each repaired pixel
// then depends only on pixels that no repair changes, so the rows can be
// repaired a few at a time in any order with the result of
// fixPixelLineSegments.
[[nodiscard]] bool segmentsIndependent(const std::vector<PixelLineSegment>& segments);

// The repair of independent segments (segmentsIndependent) in rows first to
// end - 1 of an image of imageRows rows, of which band holds rows top to
// top + band.height - 1: the rows first - 1 to end where they lie in the
// image, which the repair reads. The pixels keep their own row numbers, so
// the colour of each is the one it has in the whole image.
void fixPixelLineSegmentRows(const ImageView& band, int top, int imageRows,
                             const std::vector<PixelLineSegment>& segments, int first, int end, bool markOnly);

// The pixels the repair of a segment reads besides its own: columns x - 2 to
// x + 2 of rows y0 - 1 to y1, as far as they lie in the image; calls
// read(y, firstColumn, endColumn) for each such row.
template <typename Read>
void forEachPixelLineNeighbourhood(const PixelLineSegment& segment, int width, int rows, const Read& read) {
    const int first = segment.x >= 2 ? segment.x - 2 : 0;
    const int end = segment.x + 3 < width ? segment.x + 3 : width;
    const int top = segment.y0 >= 1 ? segment.y0 - 1 : 0;
    const int bottom = segment.y1 + 1 < rows ? segment.y1 + 1 : rows;
    for (int y = top; y < bottom; ++y) read(y, first, end);
}

// Replaces the pixel at (x, y) by the mean of its nearest pixels of the same
// colour in other columns. The caller guarantees that (x, y) lies in the
// width x height image that pixel points into; only neighbours inside that
// image are read.
void interpolatePixel(uint16_t* pixel, int x, int y, int width, int height);
