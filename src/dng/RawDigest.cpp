#include "dng/RawDigest.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "core/Scheduler.h"
#include "tiff/LittleEndian.h"
#include "tiff/Tags.h"

namespace {

constexpr size_t kTileSize = 256;


}  // namespace

unsigned digestSampleBytes(unsigned bitsPerSample, size_t tableEntries) {
    return bitsPerSample <= 8 || (tableEntries > 0 && tableEntries <= 256) ? 1 : 2;
}

RawDigestShape digestShapeOf(const tiff::TiffDirectory& image) {
    RawDigestShape shape;
    shape.width = image.firstUnsigned(tag::ImageWidth).value_or(0);
    shape.height = image.firstUnsigned(tag::ImageLength).value_or(0);
    const tiff::TiffEntry* table = image.find(tag::LinearizationTable);
    shape.sampleBytes =
        digestSampleBytes(image.firstUnsigned(tag::BitsPerSample).value_or(16), table != nullptr ? table->count : 0);
    return shape;
}

// The tiles of some rows of tiles being digested on the threads, which the
// caller's thread joins when it waits for them.
struct RawImageDigester::TilesInWork {
    std::function<void(size_t)> unit;
    std::optional<Scheduler::Group> group;  // last: it ends before the unit's work
};

RawImageDigester::RawImageDigester(RawDigestShape shape, Scheduler* scheduler)
    : shape_(shape), scheduler_(scheduler), rowBytes_(size_t(shape.width) * shape.sampleBytes) {
    imageBytes_ = rowBytes_ * shape.height;
    tilesAcross_ = (size_t(shape.width) + kTileSize - 1) / kTileSize;
    tilesDown_ = (size_t(shape.height) + kTileSize - 1) / kTileSize;
    tileDigests_.resize(tilesAcross_ * tilesDown_);
}

RawImageDigester::~RawImageDigester() { waitForTiles(); }

size_t RawImageDigester::tileRowBytes(size_t tileRow) const {
    const size_t top = tileRow * kTileSize;
    return std::min<size_t>(kTileSize, shape_.height - top) * rowBytes_;
}

void RawImageDigester::waitForTiles() {
    if (tilesInWork_ && tilesInWork_->group) tilesInWork_->group->wait();
    tilesInWork_.reset();
}

// Starts the digests of count rows of tiles from firstTileRow, whose rows
// begin at rows, one after another: each unit of tiles is one piece of
// work, taken by whichever thread of the scheduler is free, or by the
// caller when it waits for them. The tiles before them are done first.
void RawImageDigester::digestTileRows(const uint8_t* rows, size_t firstTileRow, size_t count) {
    waitForTiles();
    auto tiles = std::make_unique<TilesInWork>();
    // A unit is a tile, or eight whole tiles side by side where the
    // processor digests eight at once (the last unit of a row may repeat
    // its last tile for lanes it has no tile for).
    const size_t wholeTiles = shape_.width / kTileSize;
    const size_t groups = codec::md5EightAtOnceAvailable() ? (wholeTiles + 7) / 8 : 0;
    const size_t grouped = groups > 0 ? wholeTiles : 0;
    const size_t unitsPerRow = groups + tilesAcross_ - grouped;
    tiles->unit = [this, rows, firstTileRow, groups, grouped, wholeTiles, unitsPerRow](size_t unit) {
        {
            const size_t tileRow = firstTileRow + unit / unitsPerRow;
            const size_t inRow = unit % unitsPerRow;
            const size_t top = tileRow * kTileSize;
            const size_t height = std::min<size_t>(kTileSize, shape_.height - top);
            const uint8_t* rowStart = rows + (top - firstTileRow * kTileSize) * rowBytes_;
            const size_t tileBytes = kTileSize * shape_.sampleBytes;
            codec::Md5Digest* digests = tileDigests_.data() + tileRow * tilesAcross_;
            if (inRow < groups) {
                const size_t first = inRow * 8;
                const uint8_t* lanes[8];
                for (size_t lane = 0; lane < 8; ++lane)
                    lanes[lane] = rowStart + std::min(first + lane, wholeTiles - 1) * tileBytes;
                codec::Md5Digest eight[8];
                (void)codec::md5EightAtOnce(lanes, tileBytes, rowBytes_, height, eight);
                for (size_t lane = 0; lane < 8 && first + lane < wholeTiles; ++lane) digests[first + lane] = eight[lane];
                return;
            }
            const size_t across = grouped + inRow - groups;
            const uint8_t* first = rowStart + across * tileBytes;
            const size_t width = std::min<size_t>(kTileSize, shape_.width - across * kTileSize) * shape_.sampleBytes;
            codec::Md5 md5;
            for (size_t y = 0; y < height; ++y) md5.add(first + y * rowBytes_, width);
            digests[across] = md5.finish();
        }
    };
    tiles->group.emplace(scheduler_, count * unitsPerRow, tiles->unit);
    tilesInWork_ = std::move(tiles);
    tileRowsStarted_ = firstTileRow + count;
}

void RawImageDigester::add(const uint8_t* bytes, size_t length) {
    length = std::min(length, imageBytes_ - bytesDone_);
    while (length > 0) {
        const size_t want = tileRowBytes(tileRowsStarted_);
        if (filling_.capacity() < want) filling_.reserve(kTileSize * rowBytes_);
        const size_t n = std::min(length, want - filling_.size());
        filling_.insert(filling_.end(), bytes, bytes + n);
        bytes += n;
        length -= n;
        bytesDone_ += n;
        if (filling_.size() < want) return;
        // The row of tiles before this one is surely done once this one
        // starts: its buffer is free to be filled.
        waitForTiles();
        std::swap(filling_, inWork_);
        filling_.clear();
        digestTileRows(inWork_.data(), tileRowsStarted_, 1);
    }
}

void RawImageDigester::addResident(const uint8_t* image, size_t length) {
    bytesDone_ = std::min(length, imageBytes_);
    // A directory without width or height has no tile to digest (and no
    // row to divide by).
    if (imageBytes_ == 0) return;
    size_t complete = bytesDone_ / (kTileSize * rowBytes_);
    if (bytesDone_ == imageBytes_) complete = tilesDown_;
    if (complete > tileRowsStarted_)
        digestTileRows(image + tileRowsStarted_ * kTileSize * rowBytes_, tileRowsStarted_,
                       complete - tileRowsStarted_);
}

void RawImageDigester::addSamples(const uint16_t* samples, size_t rowCount) {
    std::vector<uint8_t> bytes(rowCount * rowBytes_);
    const size_t count = rowCount * shape_.width;
    if (shape_.sampleBytes == 1) {
        for (size_t k = 0; k < count; ++k) bytes[k] = uint8_t(samples[k]);
    } else {
        for (size_t k = 0; k < count; ++k) {
            bytes[2 * k] = uint8_t(samples[k]);
            bytes[2 * k + 1] = uint8_t(samples[k] >> 8);
        }
    }
    add(bytes.data(), bytes.size());
}

codec::Md5Digest RawImageDigester::finish() {
    waitForTiles();
    codec::Md5 whole;
    for (const codec::Md5Digest& tile : tileDigests_) whole.add(tile.data(), tile.size());
    return whole.finish();
}

namespace {

void addEntry(codec::Md5& md5, const tiff::TiffDirectory& dir, uint16_t number) {
    const tiff::TiffEntry* entry = dir.find(number);
    std::vector<uint8_t> head;
    tiff::put16(head, number);
    tiff::put32(head, entry != nullptr ? static_cast<uint32_t>(entry->bytes.size()) : 0);
    md5.add(head.data(), head.size());
    if (entry != nullptr && !entry->bytes.empty()) md5.add(entry->bytes.data(), entry->bytes.size());
}

}  // namespace

codec::Md5Digest rawDataUniqueId(const codec::Md5Digest& rawDigest, const DngTree& tree) {
    codec::Md5 md5;
    md5.add(rawDigest.data(), rawDigest.size());
    for (uint16_t number : {tag::Make, tag::Model, tag::CameraSerialNumber}) addEntry(md5, tree.ifd0, number);
    for (uint16_t number : {tag::DateTimeOriginal, tag::SubSecTimeOriginal}) addEntry(md5, tree.exif, number);
    return md5.finish();
}
