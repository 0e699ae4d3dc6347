#include "dng/RepairCodes.h"

#include "core/ImageView.h"

namespace {

// Where each column of a width-column image that the pixel-line fix reads or
// writes (each segment's column and two on either side) lies in an image of
// those columns only, -1 for the others; and that image's width. Neighbouring
// columns stay side by side, and every column keeps the parity of its index,
// which says its colour, so a column between two groups may be left empty.
struct NearColumns {
    std::vector<int> position;
    int width = 0;

    NearColumns(const std::vector<PixelLineSegment>& segments, int imageWidth)
        : position(static_cast<size_t>(imageWidth), -1) {
        for (const PixelLineSegment& segment : segments)
            for (int x = std::max(0, segment.x - 2); x < std::min(imageWidth, segment.x + 3); ++x)
                position[size_t(x)] = 0;
        for (int x = 0; x < imageWidth; ++x) {
            if (position[size_t(x)] < 0) continue;
            if ((width & 1) != (x & 1)) ++width;
            position[size_t(x)] = width++;
        }
    }
};

}  // namespace

FixedLines fixPixelLines(const CameraDng& dng, const std::vector<PixelLineSegment>& segments, int rows,
                         bool markOnly) {
    const int width = static_cast<int>(dng.width);
    const NearColumns columns(segments, width);
    const auto columnIn = [&](int x) { return columns.position[size_t(x)]; };
    const auto codeAt = [&](int y, int x) { return dng.codes[size_t(y) * dng.width + size_t(x)]; };

    SampleBuffer linear(size_t(columns.width) * size_t(rows));  // each pixel is set before it is read
    const ImageView near = ImageView::of(linear, columns.width, rows);
    std::vector<PixelLineSegment> inNear;
    for (const PixelLineSegment& segment : segments) {
        inNear.push_back({columnIn(segment.x), segment.y0, segment.y1});
        forEachPixelLineNeighbourhood(segment, width, rows, [&](int y, int first, int end) {
            for (int x = first; x < end; ++x) near.row(y)[columnIn(x)] = dng.table[codeAt(y, x)];
        });
    }
    fixPixelLineSegments(near, inNear, markOnly);

    FixedLines fixed{segments, {}};
    for (size_t i = 0; i < segments.size(); ++i) {
        std::vector<FixedLines::Pixel>& column = fixed.pixels.emplace_back();
        for (int y = segments[i].y0; y < segments[i].y1; ++y)
            column.push_back({near.row(y)[inNear[i].x], codeAt(y, segments[i].x)});
    }
    return fixed;
}

void encodeFixedLines(CameraDng& dng, const FixedLines& fixed, size_t rows) {
    fixed.forEachIn(0, rows, [&](size_t y, size_t x, const FixedLines::Pixel& pixel) {
        dng.codes[y * dng.width + x] = codeOfCorrected(pixel.value, pixel.cameraCode, dng.table);
    });
}

void lineariseWithFixedLines(const CameraDng& dng, const FixedLines& fixed, uint16_t* linear, size_t begin,
                             size_t end) {
    lineariseRange(dng, linear, begin * dng.width, end * dng.width);
    fixed.forEachIn(begin, end, [&](size_t y, size_t x, const FixedLines::Pixel& pixel) {
        linear[y * dng.width + x] = pixel.value;
    });
}

CodesInTheMaking::CodesInTheMaking(CameraDng& dng, DitheredDrops drops, uint64_t seed, FixedLines fixed,
                                   size_t rows, Scheduler* scheduler)
    : dng_(dng),
      drops_(std::move(drops)),
      dropped_(dng.table, drops_.wholeDrops()),
      seed_(seed),
      fixed_(std::move(fixed)),
      bands_(scheduler, rows, [this](size_t begin, size_t end) { makeRows(begin, end); }) {}

void CodesInTheMaking::makeRows(size_t begin, size_t end) const {
    std::vector<uint16_t> draws;
    std::vector<uint8_t> roundUps(drops_.width());
    for (size_t y = begin; y < end; ++y) {
        uint8_t* row = dng_.codes.data() + y * dng_.width;
        drops_.roundUpsOfRow(seed_, y, draws, roundUps.data());
        dropped_.encodeRow(row, roundUps.data());
        fixed_.forEachIn(y, y + 1, [&](size_t, size_t x, const FixedLines::Pixel& pixel) {
            const uint16_t value = loweredBy(pixel.value, drops_.dropOf(x, roundUps[x]));
            row[x] = codeOfCorrected(value, pixel.cameraCode, dng_.table);
        });
    }
}
