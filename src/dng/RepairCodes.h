#pragma once
// The repair's work on the codes of a camera DNG: the pixel-line fix on the
// linear values of only the columns it reads, and the dark field fix's
// standard mode made while the file is written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/ParallelBands.h"
#include "dng/CameraDngReader.h"
#include "dng/DngRepair.h"
#include "sensor/DarkFieldFix.h"
#include "sensor/PixelLineFix.h"

// The pixels the pixel-line fix wrote, with the codes the camera gave them:
// the dark field fix lowers their linear values, which are no camera codes'
// values any more.
struct FixedLines {
    struct Pixel {
        uint16_t value;
        uint8_t cameraCode;
    };
    std::vector<PixelLineSegment> segments;  // as they lie in the image
    std::vector<std::vector<Pixel>> pixels;  // rows y0..y1 - 1 of each segment

    // Calls put(y, x, pixel) for each fixed pixel of rows begin..end.
    template <typename Put>
    void forEachIn(size_t begin, size_t end, const Put& put) const {
        for (size_t i = 0; i < segments.size(); ++i) {
            const PixelLineSegment& segment = segments[i];
            const size_t first = std::max(begin, size_t(segment.y0)), last = std::min(end, size_t(segment.y1));
            for (size_t y = first; y < last; ++y) put(y, size_t(segment.x), pixels[i][y - size_t(segment.y0)]);
        }
    }
};

// The pixel-line fix on the linear values of only the columns it reads and
// writes, in an image of their own: a repair reads nothing beyond them, a
// column kept there lies at that image's border exactly when it does in the
// DNG's image, and keeps its colour, so the repair gives the same values as
// on the whole image without a whole linear image, whose rows would each be
// touched for a vertical segment. The DNG's codes are left as they are.
[[nodiscard]] FixedLines fixPixelLines(const CameraDng& dng, const std::vector<PixelLineSegment>& segments,
                                       int rows, bool markOnly);

// The codes of the fixed pixels of rows 0..rows, when no other step changes
// the image.
void encodeFixedLines(CameraDng& dng, const FixedLines& fixed, size_t rows);

// The linear values of rows begin..end into linear (one value per code),
// the fixed pixels with their fixed values.
void lineariseWithFixedLines(const CameraDng& dng, const FixedLines& fixed, uint16_t* linear, size_t begin,
                             size_t end);

// The dark field fix's standard mode on the codes of a camera DNG, made
// while the file is written: the image's threads make the rows in bands
// ahead of the writer, which makes any band no thread has taken yet just
// before it writes it (BandsAhead), so that the fix neither waits for
// threads to begin nor reads the codes from memory a second time. Each
// camera code goes through the table of its pixel's drop (DroppedCodes);
// only the pixel-line fix's pixels, whose values no camera code has, are
// lowered and encoded one by one. The codes not asked for (prepare,
// finish) when the object goes are left as they are.
class CodesInTheMaking {
public:
    // The bands are done on the threads of scheduler (none: by the writer).
    CodesInTheMaking(CameraDng& dng, DitheredDrops drops, uint64_t seed, FixedLines fixed, size_t rows,
                     Scheduler* scheduler);

    // Returns once the codes begin..end are made.
    void prepare(size_t, size_t end) { bands_.needRows((end + dng_.width - 1) / dng_.width); }
    // Returns once every code is made.
    void finish() { bands_.finish(); }

private:
    void makeRows(size_t begin, size_t end) const;

    CameraDng& dng_;
    const DitheredDrops drops_;
    const DroppedCodes dropped_;
    const uint64_t seed_;
    const FixedLines fixed_;
    // Last: its threads use the members above, and it waits for them.
    BandsAhead bands_;
};

// The same steps on the codes as they stream from the camera's file, a
// block of rows at a time: the pixel-line fix of each block from its rows
// and the one row above and below it that the fix reads, then the dark
// field fix's drops (none: the fixed pixels alone are encoded). It holds
// only where the segments are independent (segmentsIndependent), so that a
// block's fix does not depend on the fix of the rows around it. A block's
// rows are lowered on the threads of scheduler (none: on the caller's).
class CodesAsTheyPass {
public:
    CodesAsTheyPass(const CameraDng& dng, std::vector<PixelLineSegment> segments, bool markOnly,
                    std::optional<DitheredDrops> drops, uint64_t seed, Scheduler* scheduler);

    // Rows first..end of band, which holds the codes of rows top to
    // top + bandRows - 1: rows first..end and, where the image has them, the
    // row above and the row below, which are left as they are.
    void operator()(uint8_t* band, size_t top, size_t bandRows, size_t first, size_t end) const;

private:
    std::vector<uint16_t> table_;
    size_t width_;
    size_t rows_;
    std::vector<PixelLineSegment> segments_;
    bool markOnly_;
    std::optional<DitheredDrops> drops_;
    std::optional<DroppedCodes> dropped_;
    uint64_t seed_;
    Scheduler* scheduler_;
};
