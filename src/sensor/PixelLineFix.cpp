#include "sensor/PixelLineFix.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>


std::vector<PixelLineSegment> pixelLineSegments(int width, int rows, FrameKind kind,
                                                const std::vector<uint16_t>& lines, bool& vertical) {
    const bool dngImage = kind == FrameKind::CameraDng;
    std::vector<PixelLineSegment> segments;
    vertical = true;
    for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
        uint16_t x = lines[i];
        uint16_t y0 = lines[i + 1];
        uint16_t x2 = lines[i + 2];
        uint16_t y1 = lines[i + 3];
        if (dngImage) {
            if (y1 > rows) y1 = static_cast<uint16_t>(rows);
            // Unsigned 16-bit shifts: a segment listed above or left of the
            // DNG image wraps to a huge value and is skipped below.
            y0 = static_cast<uint16_t>(y0 - kDngLineRowShift);
            x = static_cast<uint16_t>(x - kDngLineColumnShift);
            x2 = static_cast<uint16_t>(x2 - kDngLineColumnShift);
        }
        if (x != x2) {
            vertical = false;
            break;
        }
        if (x >= width || y1 > rows || y0 > y1) continue;
        segments.push_back(PixelLineSegment{x, y0, y1});
    }
    return segments;
}

namespace {

// Repairs rows first to end - 1 of segment, whose row y lies at
// rowAt(y) (a row of the image, or of a band of it).
template <typename RowAt>
void fixSegmentRows(const PixelLineSegment& segment, int first, int end, int width, int imageRows, bool markOnly,
                    const RowAt& rowAt) {
    for (int y = first; y < end; ++y) {
        uint16_t* pixel = rowAt(y) + segment.x;
        if (markOnly) {
            *pixel = kMarkValue;
        } else {
            interpolatePixel(pixel, segment.x, y, width, imageRows);
        }
    }
}

}  // namespace

void fixPixelLineSegments(const ImageView& image, const std::vector<PixelLineSegment>& segments, bool markOnly) {
    const int rows = image.usableRows();
    for (const PixelLineSegment& segment : segments)
        fixSegmentRows(segment, segment.y0, segment.y1, image.width, rows, markOnly,
                       [&](int y) { return image.row(y); });
}

bool segmentsIndependent(const std::vector<PixelLineSegment>& segments) {
    for (size_t i = 0; i < segments.size(); ++i)
        for (size_t j = i + 1; j < segments.size(); ++j)
            if (std::abs(segments[i].x - segments[j].x) <= 2) return false;
    return true;
}

void fixPixelLineSegmentRows(const ImageView& band, int top, int imageRows,
                             const std::vector<PixelLineSegment>& segments, int first, int end, bool markOnly) {
    for (const PixelLineSegment& segment : segments)
        fixSegmentRows(segment, std::max(first, segment.y0), std::min(end, segment.y1), band.width, imageRows,
                       markOnly, [&](int y) { return band.row(y - top); });
}

bool fixPixelLine(const ImageView& image, FrameKind kind, const std::vector<uint16_t>& lines, bool markOnly) {
    bool vertical = true;
    fixPixelLineSegments(image, pixelLineSegments(image.width, image.usableRows(), kind, lines, vertical), markOnly);
    return vertical;
}

// The nearest pixels of the same Bayer colour: for a pixel whose column and
// row have equal parity the pixels two columns left and right (L2, R2); for
// the others also the four diagonal neighbours. Away from the borders the
// diagonals count twice and the row neighbours once, (2 * 4 + 2) / 10. At a
// border the neighbours that remain take over the weight of the missing ones
// (the diagonals of the top row count four times each, a lone row neighbour
// twice), so the weights always add up to the divisor.
void interpolatePixel(uint16_t* pixel, int x, int y, int width, int height) {
    if (pixel == nullptr || x < 0 || y < 0 || x >= width || y >= height) return;
    const std::ptrdiff_t w = width;
    const bool hasL2 = x >= 2;
    const bool hasR2 = x + 2 < width;
    const uint32_t l2 = hasL2 ? pixel[-2] : 0;
    const uint32_t r2 = hasR2 ? pixel[2] : 0;
    if (((x + y) & 1) == 0) {
        if (hasL2 && hasR2) {
            *pixel = static_cast<uint16_t>((l2 + r2) >> 1);
        } else if (hasL2 || hasR2) {
            *pixel = static_cast<uint16_t>(l2 + r2);
        }
        return;
    }
    const bool up = y >= 1;
    const bool down = y + 1 < height;
    const bool left = x >= 1;
    const bool right = x + 1 < width;
    uint32_t diagonals = 0;
    if (up && left) diagonals += pixel[-w - 1];
    if (up && right) diagonals += pixel[-w + 1];
    if (down && left) diagonals += pixel[w - 1];
    if (down && right) diagonals += pixel[w + 1];
    // The diagonals that exist share 8 parts, the row neighbours 2.
    const uint32_t diagonalCount = static_cast<uint32_t>((up + down) * (left + right));
    const uint32_t rowCount = static_cast<uint32_t>(hasL2 + hasR2);
    const uint32_t diagonalPart = diagonalCount > 0 ? diagonals * (8 / diagonalCount) : 0;
    const uint32_t rowPart = rowCount > 0 ? (l2 + r2) * (2 / rowCount) : 0;
    const uint32_t divisor = (diagonalCount > 0 ? 8u : 0u) + (rowCount > 0 ? 2u : 0u);
    const uint32_t sum = diagonalPart + rowPart;
    if (divisor > 0) *pixel = static_cast<uint16_t>((sum + divisor / 2) / divisor);
}

