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

// One piece of work: some rows of one row of tiles, for one column unit
// (whole tiles side by side where the processor digests several at once,
// else one tile).
struct RawImageDigester::Unit {
    const uint8_t* rows = nullptr;  // the first of them, at the image's left edge
    size_t tileRow = 0;
    size_t count = 0;
    bool endsTileRow = false;
    size_t column = 0;
};

// The units of the rows being digested, which the caller's thread joins
// when it waits for them.
struct RawImageDigester::RowsInWork {
    std::vector<Unit> units;
    std::function<void(size_t)> piece;
    std::optional<Scheduler::Group> group;  // last: it ends before the units do
};

RawImageDigester::RawImageDigester(RawDigestShape shape, Scheduler* scheduler, core::VectorUnit unit)
    : shape_(shape),
      scheduler_(scheduler),
      lanesAtOnce_(core::usableVectorUnit(unit) != core::VectorUnit::None && codec::md5LanesAtOnceAvailable()),
      rowBytes_(size_t(shape.width) * shape.sampleBytes) {
    imageBytes_ = rowBytes_ * shape.height;
    tilesAcross_ = (size_t(shape.width) + kTileSize - 1) / kTileSize;
    tilesDown_ = (size_t(shape.height) + kTileSize - 1) / kTileSize;
    tiles_.resize(tilesAcross_ * tilesDown_);
    tileDigests_.resize(tilesAcross_ * tilesDown_);
}

RawImageDigester::~RawImageDigester() { waitForRows(); }

void RawImageDigester::waitForRows() {
    if (rowsInWork_ && rowsInWork_->group) rowsInWork_->group->wait();
    rowsInWork_.reset();
}

namespace {

// How a row of tiles is cut into units: first the groups of whole tiles
// digested side by side, sixteen where there are more than eight, else
// eight (the last group may repeat its last tile for lanes it has no tile
// for), then each tile no group takes.
struct ColumnUnits {
    size_t wholeTiles = 0;
    size_t lanes = 0;
    size_t groups = 0;
    size_t grouped = 0;
    size_t perRow = 0;

    ColumnUnits(uint32_t width, size_t tilesAcross, bool lanesAtOnce) {
        wholeTiles = width / kTileSize;
        lanes = wholeTiles > 8 ? 16 : 8;
        groups = lanesAtOnce ? (wholeTiles + lanes - 1) / lanes : 0;
        grouped = groups > 0 ? wholeTiles : 0;
        perRow = groups + tilesAcross - grouped;
    }
};

}  // namespace

void RawImageDigester::digestUnit(const Unit& unit) {
    const ColumnUnits columns(shape_.width, tilesAcross_, lanesAtOnce_);
    const size_t tileBytes = kTileSize * shape_.sampleBytes;
    codec::Md5* md5s = tiles_.data() + unit.tileRow * tilesAcross_;
    codec::Md5Digest* digests = tileDigests_.data() + unit.tileRow * tilesAcross_;
    size_t first = 0, end = 0;
    if (unit.column < columns.groups) {
        first = unit.column * columns.lanes;
        end = std::min(first + columns.lanes, columns.wholeTiles);
        const uint8_t* lanes[16];
        codec::Md5* lanesMd5[16];
        codec::Md5 spare[16];  // for the lanes without a tile of their own
        for (size_t lane = 0; lane < columns.lanes; ++lane) {
            const size_t tile = std::min(first + lane, end - 1);
            lanes[lane] = unit.rows + tile * tileBytes;
            lanesMd5[lane] = first + lane < end ? &md5s[tile] : &spare[lane];
        }
        if (!codec::md5LanesAtOnce(columns.lanes, lanesMd5, lanes, tileBytes, rowBytes_, unit.count))
            for (size_t tile = first; tile < end; ++tile)
                for (size_t y = 0; y < unit.count; ++y) md5s[tile].add(unit.rows + y * rowBytes_ + tile * tileBytes, tileBytes);
    } else {
        first = columns.grouped + unit.column - columns.groups;
        end = first + 1;
        const size_t width = std::min<size_t>(kTileSize, shape_.width - first * kTileSize) * shape_.sampleBytes;
        for (size_t y = 0; y < unit.count; ++y) md5s[first].add(unit.rows + y * rowBytes_ + first * tileBytes, width);
    }
    if (unit.endsTileRow)
        for (size_t tile = first; tile < end; ++tile) digests[tile] = md5s[tile].finish();
}

// Each unit is one piece of work, taken by whichever thread of the
// scheduler is free, or by the caller when it waits for them. Rows of the
// same tile go in in order: the units of the rows before are done first.
void RawImageDigester::digestRows(const uint8_t* rows, size_t count) {
    waitForRows();
    if (count == 0) return;
    auto work = std::make_unique<RowsInWork>();
    const ColumnUnits columns(shape_.width, tilesAcross_, lanesAtOnce_);
    const size_t end = rowsStarted_ + count;
    for (size_t y = rowsStarted_; y < end;) {
        const size_t tileRow = y / kTileSize;
        const size_t tileRowEnd = std::min<size_t>((tileRow + 1) * kTileSize, shape_.height);
        const size_t n = std::min(end, tileRowEnd) - y;
        for (size_t column = 0; column < columns.perRow; ++column)
            work->units.push_back({rows, tileRow, n, y + n == tileRowEnd, column});
        rows += n * rowBytes_;
        y += n;
    }
    rowsStarted_ = end;
    work->piece = [this, units = &work->units](size_t i) { digestUnit((*units)[i]); };
    work->group.emplace(scheduler_, work->units.size(), work->piece);
    rowsInWork_ = std::move(work);
}

std::vector<uint8_t>& RawImageDigester::nextCopy() {
    lastCopy_ ^= 1;
    return copies_[lastCopy_];
}

void RawImageDigester::add(const uint8_t* bytes, size_t length) {
    length = std::min(length, imageBytes_ - bytesDone_);
    if (length == 0) return;
    bytesDone_ += length;
    const size_t pending = partialRow_.size();
    const size_t whole = (pending + length) / rowBytes_ * rowBytes_;
    if (whole == 0) {
        partialRow_.insert(partialRow_.end(), bytes, bytes + length);
        return;
    }
    std::vector<uint8_t>& copy = nextCopy();
    copy.resize(whole);
    if (pending > 0) std::memcpy(copy.data(), partialRow_.data(), pending);
    std::memcpy(copy.data() + pending, bytes, whole - pending);
    partialRow_.assign(bytes + (whole - pending), bytes + length);
    digestRows(copy.data(), whole / rowBytes_);
}

void RawImageDigester::addInPlace(const uint8_t* bytes, size_t length) {
    length = std::min(length, imageBytes_ - bytesDone_);
    if (length == 0) return;
    if (!partialRow_.empty() || length % rowBytes_ != 0) return add(bytes, length);
    bytesDone_ += length;
    digestRows(bytes, length / rowBytes_);
}

void RawImageDigester::addResident(const uint8_t* image, size_t length) {
    // A directory without width or height has no tile to digest (and no
    // row to divide by).
    if (imageBytes_ == 0) return;
    bytesDone_ = std::max(bytesDone_, std::min(length, imageBytes_));
    // Only whole rows are started; the rest of a row waits for the next call.
    const size_t rows = bytesDone_ / rowBytes_;
    if (rows > rowsStarted_) digestRows(image + rowsStarted_ * rowBytes_, rows - rowsStarted_);
}

namespace {

// count samples as the file stores them, in sampleBytes bytes each.
void storeSamples(const uint16_t* samples, size_t count, unsigned sampleBytes, uint8_t* bytes) {
    if (sampleBytes == 1) {
        for (size_t k = 0; k < count; ++k) bytes[k] = uint8_t(samples[k]);
    } else {
        for (size_t k = 0; k < count; ++k) {
            bytes[2 * k] = uint8_t(samples[k]);
            bytes[2 * k + 1] = uint8_t(samples[k] >> 8);
        }
    }
}

}  // namespace

void RawImageDigester::addSamples(const uint16_t* samples, size_t rowCount) {
    if (imageBytes_ == 0) return;
    rowCount = std::min(rowCount, (imageBytes_ - bytesDone_) / rowBytes_);
    if (!partialRow_.empty()) {
        std::vector<uint8_t> bytes(rowCount * rowBytes_);
        storeSamples(samples, rowCount * shape_.width, shape_.sampleBytes, bytes.data());
        add(bytes.data(), bytes.size());
        return;
    }
    std::vector<uint8_t>& copy = nextCopy();
    copy.resize(rowCount * rowBytes_);
    storeSamples(samples, rowCount * shape_.width, shape_.sampleBytes, copy.data());
    bytesDone_ += copy.size();
    digestRows(copy.data(), rowCount);
}

codec::Md5Digest RawImageDigester::finish() {
    waitForRows();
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
