#include "dng/RepairCodes.h"

#include "core/ImageView.h"

namespace {

// The rows of a block of streamed codes lowered as one piece of work.
constexpr size_t kRowsPerPiece = 17;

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

namespace {

// The pixel-line fix of rows first..end on the columns it reads, from the
// codes of rows top..top + bandRows - 1 of an image of imageRows rows
// (codeAt(y, x) with the image's own row numbers), which hold every row the
// fix of those rows reads. Over the whole image the segments are fixed one
// after the other, as they may depend on each other; on fewer rows they must
// be independent (segmentsIndependent), and rows first..end alone are fixed.
template <typename CodeAt>
FixedLines fixLinesFromCodes(const CodeAt& codeAt, const std::vector<uint16_t>& table, int width,
                             const std::vector<PixelLineSegment>& segments, int top, int bandRows, int imageRows,
                             int first, int end, bool markOnly) {
    const NearColumns columns(segments, width);
    const auto columnIn = [&](int x) { return columns.position[size_t(x)]; };
    const bool whole = top == 0 && bandRows == imageRows && first == 0 && end == imageRows;

    SampleBuffer linear(size_t(columns.width) * size_t(bandRows));  // each pixel is set before it is read
    const ImageView near = ImageView::of(linear, columns.width, bandRows);
    std::vector<PixelLineSegment> inNear;
    for (const PixelLineSegment& segment : segments) {
        inNear.push_back({columnIn(segment.x), segment.y0, segment.y1});
        forEachPixelLineNeighbourhood(segment, width, imageRows, [&](int y, int from, int to) {
            if (y < top || y >= top + bandRows) return;
            for (int x = from; x < to; ++x) near.row(y - top)[columnIn(x)] = table[codeAt(y, x)];
        });
    }
    if (whole)
        fixPixelLineSegments(near, inNear, markOnly);
    else
        fixPixelLineSegmentRows(near, top, imageRows, inNear, first, end, markOnly);

    FixedLines fixed;
    for (size_t i = 0; i < segments.size(); ++i) {
        const PixelLineSegment& segment = segments[i];
        const int y0 = std::max(first, segment.y0), y1 = std::max(y0, std::min(end, segment.y1));
        fixed.segments.push_back({segment.x, y0, y1});
        std::vector<FixedLines::Pixel>& column = fixed.pixels.emplace_back();
        for (int y = y0; y < y1; ++y) column.push_back({near.row(y - top)[inNear[i].x], codeAt(y, segment.x)});
    }
    return fixed;
}

// Row y of the codes (row) lowered by the dark field's drops, the
// pixel-line fix's pixels lowered from their fixed values.
void lowerRow(uint8_t* row, size_t y, const DitheredDrops& drops, const DroppedCodes& dropped, uint64_t seed,
              const FixedLines& fixed, const std::vector<uint16_t>& table, std::vector<uint16_t>& draws,
              std::vector<uint8_t>& roundUps) {
    drops.roundUpsOfRow(seed, y, draws, roundUps.data());
    dropped.encodeRow(row, roundUps.data());
    fixed.forEachIn(y, y + 1, [&](size_t, size_t x, const FixedLines::Pixel& pixel) {
        const uint16_t value = loweredBy(pixel.value, drops.dropOf(x, roundUps[x]));
        row[x] = codeOfCorrected(value, pixel.cameraCode, table);
    });
}

// The codes of the fixed pixels of rows begin..end, codes holding the
// image's rows from row top on, when no other step changes the image.
void encodeFixedPixels(uint8_t* codes, size_t top, size_t width, const FixedLines& fixed, size_t begin,
                       size_t end, const std::vector<uint16_t>& table) {
    fixed.forEachIn(begin, end, [&](size_t y, size_t x, const FixedLines::Pixel& pixel) {
        codes[(y - top) * width + x] = codeOfCorrected(pixel.value, pixel.cameraCode, table);
    });
}

}  // namespace

FixedLines fixPixelLines(const CameraDng& dng, const std::vector<PixelLineSegment>& segments, int rows,
                         bool markOnly) {
    const auto codeAt = [&](int y, int x) { return dng.codes[size_t(y) * dng.width + size_t(x)]; };
    return fixLinesFromCodes(codeAt, dng.table, static_cast<int>(dng.width), segments, 0, rows, rows, 0, rows,
                             markOnly);
}

void encodeFixedLines(CameraDng& dng, const FixedLines& fixed, size_t rows) {
    encodeFixedPixels(dng.codes.data(), 0, dng.width, fixed, 0, rows, dng.table);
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
    for (size_t y = begin; y < end; ++y)
        lowerRow(dng_.codes.data() + y * dng_.width, y, drops_, dropped_, seed_, fixed_, dng_.table, draws, roundUps);
}

CodesAsTheyPass::CodesAsTheyPass(const CameraDng& dng, std::vector<PixelLineSegment> segments, bool markOnly,
                                 std::optional<DitheredDrops> drops, uint64_t seed, Scheduler* scheduler)
    : table_(dng.table),
      width_(dng.width),
      rows_(dng.height),
      segments_(std::move(segments)),
      markOnly_(markOnly),
      drops_(std::move(drops)),
      seed_(seed),
      scheduler_(scheduler) {
    if (drops_) dropped_.emplace(table_, drops_->wholeDrops());
}

void CodesAsTheyPass::operator()(uint8_t* band, size_t top, size_t bandRows, size_t first, size_t end) const {
    const auto codeAt = [&](int y, int x) { return band[(size_t(y) - top) * width_ + size_t(x)]; };
    const FixedLines fixed =
        segments_.empty() ? FixedLines{}
                          : fixLinesFromCodes(codeAt, table_, int(width_), segments_, int(top), int(bandRows),
                                              int(rows_), int(first), int(end), markOnly_);
    if (!drops_) {
        encodeFixedPixels(band, top, width_, fixed, first, end, table_);
        return;
    }
    // The block's rows are lowered on the run's threads: the pixel-line fix
    // above has read the rows it needs, so each row is lowered on its own.
    // A few pieces a block: more would cost more in waking threads than the
    // rows take.
    const size_t pieces = (end - first + kRowsPerPiece - 1) / kRowsPerPiece;
    forEachPiece(scheduler_, pieces, [&](size_t piece) {
        std::vector<uint16_t> draws;
        std::vector<uint8_t> roundUps(drops_->width());
        for (size_t y = first + piece * kRowsPerPiece; y < std::min(end, first + (piece + 1) * kRowsPerPiece); ++y)
            lowerRow(band + (y - top) * width_, y, *drops_, *dropped_, seed_, fixed, table_, draws, roundUps);
    });
}
