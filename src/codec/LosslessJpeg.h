#pragma once
// Encoder of lossless JPEG (ITU-T T.81, process 14: Huffman coded, SOF3) for
// the raw mosaic of a DNG (Compression 7).
//
// Every stream uses predictor 1 (the sample to the left; the first row is
// predicted from the left, the first column from the sample above, the very
// first sample from 2^(P-1)) and point transform 0, so the samples come
// back bit for bit. The Huffman table of each stream is built from that
// stream's own differences (T.81 Annex K.2, codes of at most 16 bits).
//
// A tile of the mosaic is coded as a frame of `components` interleaved
// components, each 1/components of the tile's width: with 2 components
// every JPEG sample pair is two horizontally adjacent mosaic samples, so each
// component's left neighbour is a sample of the same filter colour. Decoders
// read the samples out in the tile's own order whatever the count. Two
// components code a noisy frame in about 30% fewer bytes than one (whose
// neighbours differ in colour) and slightly fewer than four (whose
// neighbours are farther away).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Compiler.h"
#include "core/Scheduler.h"

namespace codec {

// A read-only view of a rectangle of samples: `width` samples in each of
// `height` rows, row r starting at data + r * rowStride.
template <typename Sample>
struct SampleGrid {
    const Sample* data = nullptr;
    size_t rowStride = 0;  // in samples, at least width
    uint32_t width = 0;
    uint32_t height = 0;
};

using SampleGrid16 = SampleGrid<uint16_t>;
using SampleGrid8 = SampleGrid<uint8_t>;

// Components of the JPEG frame of a mosaic tile: two, each half the tile's width.
constexpr int kMosaicComponents = 2;

struct TileShape {
    uint32_t width = 0;
    uint32_t length = 0;
};

// The tiles for an image of this width: 16 rows each (so that padding never
// takes more than 15 rows and each tile's own Huffman table follows the
// picture), as wide as the image where its width is a multiple of 16 (TIFF
// wants multiples of 16), else the fewest tiles across that fit. A tile is
// never wider than the image (unless the image is narrower than 16): LibRaw
// and dcraw wrap such a tile's lines at the image's width and misplace its
// samples.
[[nodiscard]] TileShape tileShapeFor(uint32_t imageWidth);

// Asks encodeTiles to choose the JPEG precision of each tile: 8 for 8-bit
// codes; for 16-bit samples 14 while none of the tile's exceeds 16383 (the
// camera's range), 16 otherwise, so that damaged values are kept as they
// are and cost only their own tile's precision.
constexpr int kChoosePrecision = 0;

enum class EncodeStatus {
    Ok,
    BadShape,       // empty view or tile, a stride shorter than the width, or a frame above 65535 x 65535
    BadComponents,  // not 1 to 4 components, or a width they do not divide
    BadPrecision,   // precision outside 2..16, or larger than the sample type
    SampleTooLarge, // a sample does not fit in the precision
    NoMemory,       // a buffer could not be had
};

struct EncodedStream {
    EncodeStatus status = EncodeStatus::Ok;
    std::vector<uint8_t> bytes;  // SOI ... EOI; empty unless status is Ok
};

// One complete stream (SOI, DHT, SOF3, SOS, coded data, EOI) of the whole
// view, as a frame of (width / components) x height with that many
// components. precision as for encodeTiles.
[[nodiscard]] EncodedStream encodeLosslessJpeg(const SampleGrid16& image, int precision,
                                               int components = kMosaicComponents,
                                               core::VectorUnit unit = core::widestVectorUnit());
[[nodiscard]] EncodedStream encodeLosslessJpeg(const SampleGrid8& image, int precision,
                                               int components = kMosaicComponents,
                                               core::VectorUnit unit = core::widestVectorUnit());

// One stream per tile in TIFF order: left to right, then top to bottom.
using TileStreams = std::vector<std::vector<uint8_t>>;

struct EncodedTiles {
    EncodeStatus status = EncodeStatus::Ok;
    int precision = 0;  // the largest of the tiles' precisions (each stream states its own)
    uint32_t tilesAcross = 0;
    uint32_t tilesDown = 0;
    TileStreams tiles;  // empty unless status is Ok
};

// Cuts the image into tiles of tileWidth x tileLength (TIFF tiles are
// always whole: a tile that reaches past the image's right or bottom edge
// repeats the last column or row, and readers crop that away) and encodes
// each tile as one stream, on the threads of scheduler and the calling
// thread (the calling thread alone without a scheduler). The bytes are the
// same whatever the threads. precision is 2 to 16
// (at most 8 for 8-bit samples) or kChoosePrecision. room, when given, holds
// the streams of an earlier image, whose memory the tiles' streams take
// over (room is left empty), so that a folder's images do not each allocate
// their tiles anew. unit: the widest vector unit the work may use (the
// bytes are the same whatever it is).
[[nodiscard]] EncodedTiles encodeTiles(const SampleGrid16& image, uint32_t tileWidth, uint32_t tileLength,
                                       int precision, Scheduler* scheduler, int components = kMosaicComponents,
                                       TileStreams* room = nullptr,
                                       core::VectorUnit unit = core::widestVectorUnit());
[[nodiscard]] EncodedTiles encodeTiles(const SampleGrid8& image, uint32_t tileWidth, uint32_t tileLength,
                                       int precision, Scheduler* scheduler, int components = kMosaicComponents,
                                       TileStreams* room = nullptr,
                                       core::VectorUnit unit = core::widestVectorUnit());

// The tiles of an image whose rows come a band at a time, each band's tiles
// encoded as it comes, so that the image need not be held whole: the same
// streams as encodeTiles of the whole image, whatever the bands. A band's
// tiles are made on the threads of scheduler while the caller goes on (makes
// the next band), and by the calling thread at its next call, which first
// waits for them (without a scheduler they are all made then). The
// arguments are those of encodeTiles.
class TileBandEncoder {
public:
    TileBandEncoder(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileLength, int precision,
                    Scheduler* scheduler, int components = kMosaicComponents, TileStreams* room = nullptr,
                    core::VectorUnit unit = core::widestVectorUnit());
    // Stops the band in the making: tiles not begun are not made.
    ~TileBandEncoder();
    TileBandEncoder(const TileBandEncoder&) = delete;
    TileBandEncoder& operator=(const TileBandEncoder&) = delete;

    // The next rows of the image, as wide as it: whole rows of tiles unless
    // they end the image. They must stay where they are until the next call
    // has returned. False once a band could not be encoded (finish says why).
    bool add(const SampleGrid16& band);
    bool add(const SampleGrid8& band);

    // The tiles, once every row was given (else BadShape).
    [[nodiscard]] EncodedTiles finish();

private:
    struct BandInWork;

    template <typename Sample>
    bool addBand(const SampleGrid<Sample>& band);
    // Waits for the band in the making and takes its first failure.
    void waitForBand();

    uint32_t width_, height_, tileWidth_, tileLength_;
    int precision_, components_;
    Scheduler* scheduler_;
    core::VectorUnit unit_;
    uint32_t rowsDone_ = 0;
    EncodedTiles result_;
    std::vector<int> precisions_;
    std::unique_ptr<BandInWork> inWork_;  // last: it ends before what its tiles go into
};

}  // namespace codec
