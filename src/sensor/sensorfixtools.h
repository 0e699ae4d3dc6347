#pragma once
// The corrections applied to a raw mosaic: pixel-line repair and dark field fix.
//
// Both work on a row-major image of unsigned 16-bit samples, either the
// 3968-column frame of a RAW file or the 3920-column image of a camera DNG.
// The sensor database keeps its coordinates in the RAW frame; for a DNG image
// the fixes shift them (see the constants below). Every other width is taken
// as a RAW frame.
//
// Safe on a hand-edited sensdb.ini: nothing is read or written outside the
// image, a pixel-line segment that does not lie inside the image is skipped,
// a column without an offset in the list (the list is too short) gets offset
// 0, an offset that is not a number (NaN) counts as 0, and a drop beyond the
// sample range empties the pixel (or, negative, fills it).
#include <cstdint>
#include <vector>

class ReadInputData;
class sensdb;

class sensorfixtools {
public:
    // Seeds the standard pseudo-random generator, which supplies the dither
    // of the dark field fix, from the processor time.
    sensorfixtools();
    ~sensorfixtools();

    static constexpr int rawFrameWidth = 3968;
    static constexpr int dngImageWidth = 3920;
    // A DNG image starts this many rows and columns into the RAW frame, as
    // the pixel-line segments are shifted ...
    static constexpr int dngLineRowShift = 6;
    static constexpr int dngLineColumnShift = 24;
    // ... and as its columns pick their dark-level offsets.
    static constexpr int dngOffsetColumnShift = 23;
    // The value a marked (test mode) pixel gets: white for 14-bit samples.
    static constexpr uint16_t markValue = 16383;

    // Repairs (or, with markOnly, paints white) every listed segment of the
    // camera. A segment of a DNG image (width 3920) is listed in RAW frame
    // coordinates: its end row is limited to the height, then its first row
    // moves up by 6 and its column left by 24 (the end row is not shifted).
    // A segment that does not lie inside the image after that, or whose first
    // row lies below its end row, is skipped. Returns 1 at the first segment
    // that is not vertical (the ones before stay repaired), otherwise 0.
    int fixPixelLine(uint32_t camera, std::vector<uint16_t>* image, int width, int height, sensdb* db,
                     bool markOnly);
    // The same for the record of a RAW+JPEG image.
    int fixPixelLine(ReadInputData* record, sensdb* db, bool markOnly);
    // Replaces the pixel at (x, y) by the mean of its nearest pixels of the
    // same colour in other columns. The caller guarantees that (x, y) lies in
    // the width x height image that pixel points into; only neighbours inside
    // that image are read. Returns 0.
    int interp(uint16_t* pixel, int x, int y, int width, int height);

    // Subtracts the camera's per-column dark levels, scaled by the ISO gain.
    // Standard mode dithers each pixel with one pseudo-random draw so that
    // fractional offsets act on average; it leaves any width other than 3968
    // and 3920 unchanged. With estimateRows it also estimates a level for
    // every row of each sensor half from the image's dark pixels, without
    // dither. Returns 0.
    int fixBlackLevels(uint32_t camera, std::vector<uint16_t>* image, uint16_t iso, int width, int height,
                       int pixelCount, sensdb* db, bool estimateRows);
    // The same for the record of a RAW+JPEG image.
    int fixBlackLevels(ReadInputData* record, sensdb* db, bool estimateRows);
};
