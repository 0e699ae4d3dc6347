#include "dng/CameraDngReader.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <utility>

#include "core/M8Geometry.h"
#include "io/FileIO.h"
#include "io/LargeBuffer.h"
#include "tiff/EntryWalker.h"
#include "tiff/Tags.h"

namespace {

using tiff::TiffDirectory;

constexpr uint32_t kHeaderBytes = 8;
constexpr size_t kTableEntries = 256;

// The offset of IFD0 from the file's header: little-endian ("II", which the
// camera always writes and the only byte order this reader decodes), the
// magic 42, and an IFD0 behind the header whose entry count lies in the
// file. Nothing for any other header: a file whose directories would be
// read from the wrong place or in the wrong byte order is damaged.
std::optional<uint32_t> ifd0Offset(const io::ByteReader& file) {
    static const uint8_t kLittleEndianMagic[4] = {'I', 'I', 42, 0};
    if (!file.matches(0, kLittleEndianMagic, sizeof kLittleEndianMagic)) return std::nullopt;
    const auto offset = file.u32(4);
    if (!offset || *offset < kHeaderBytes || !file.has(*offset, 2)) return std::nullopt;
    return offset;
}

bool entryContains(const TiffDirectory& dir, uint16_t tag, const char* needle) {
    return dir.text(tag).find(needle) != std::string::npos;
}

// The image block of a directory's strips, read as one block from the first
// offset. Only strips that follow one another without gaps form that block;
// any other arrangement would be read as a scrambled picture, so it counts
// as damaged.
struct Block {
    uint64_t offset = 0;
    uint64_t length = 0;
};

std::optional<Block> stripBlock(const TiffDirectory& dir) {
    const auto offsets = dir.unsignedValues(tag::StripOffsets);
    const auto counts = dir.unsignedValues(tag::StripByteCounts);
    if (offsets.empty() || offsets.size() != counts.size()) return std::nullopt;
    Block block{offsets[0], 0};
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] != block.offset + block.length) return std::nullopt;
        block.length += counts[i];
    }
    return block;
}

bool isCameraDng(const TiffDirectory& ifd0) {
    return entryContains(ifd0, tag::Make, "Leica Camera AG") && entryContains(ifd0, tag::Model, "M8");
}

// Reads the directory at the first value of pointerTag in ifd0 into dir.
bool readPointedDirectory(const TiffDirectory& ifd0, const io::ByteReader& file, uint16_t pointerTag,
                          TiffDirectory& dir) {
    const auto offset = ifd0.firstUnsigned(pointerTag);
    return offset && readDirectory(file, *offset, dir).has_value();
}

// Where the two image blocks lie in the file.
struct CameraBlocks {
    Block preview;
    Block raw;
};

// Reads and checks everything the repair uses but the image blocks, from
// the bytes of file, which may be only the start of a file of fileLength
// bytes; the blocks must lie within fileLength. Returns 19 when the file is
// not a camera DNG, 17 when it is unreadable or damaged, else nothing. Bytes
// of the start only can refuse a file that the whole file would not (a
// value beyond them), never take one that it would refuse.
std::optional<ErrorCode> readCheckedHead(const io::ByteReader& file, uint64_t fileLength, CameraDng& image,
                                         CameraBlocks& blocks) {
    TiffDirectory& ifd0 = image.tree.ifd0;
    const auto firstDirectory = ifd0Offset(file);
    if (!firstDirectory) return ErrorCode::DngDamaged;

    // The camera check looks at what could be read, so that a file of
    // another make is named as such even when its IFD0 is damaged further on;
    // a file cut off before its Make and Model is simply damaged.
    const bool ifd0Whole = readDirectory(file, *firstDirectory, ifd0).has_value();
    if (!isCameraDng(ifd0)) {
        const bool named = ifd0.has(tag::Make) && ifd0.has(tag::Model);
        return ifd0Whole || named ? ErrorCode::NotCameraDng : ErrorCode::DngDamaged;
    }
    if (!ifd0Whole) return ErrorCode::DngDamaged;
    TiffDirectory& sub = image.tree.subIfds.emplace_back();
    TiffDirectory& exif = image.tree.exif;
    if (!readPointedDirectory(ifd0, file, tag::SubIFDs, sub) || !readPointedDirectory(ifd0, file, tag::ExifIFD, exif))
        return ErrorCode::DngDamaged;

    const auto width = sub.firstUnsigned(tag::ImageWidth);
    const auto height = sub.firstUnsigned(tag::ImageLength);
    if (!width || !height || *width == 0 || *height == 0) return ErrorCode::DngDamaged;
    image.width = *width;
    image.height = *height;
    const uint64_t pixels = uint64_t(*width) * *height;

    const tiff::TiffEntry* makerNote = exif.find(tag::MakerNote);
    if (makerNote == nullptr) return ErrorCode::DngDamaged;
    const auto values = readCameraMakerNote(makerNote->bytes);
    if (!values) return ErrorCode::DngDamaged;
    image.makerNote = *values;

    const auto preview = stripBlock(ifd0);
    const auto raw = stripBlock(sub);
    if (!preview || preview->length != m8::kPreviewBytes) return ErrorCode::DngDamaged;
    if (!raw || raw->length != pixels || pixels > uint64_t(INT_MAX)) return ErrorCode::DngDamaged;
    // Both blocks must lie in the file before any buffer is made for them.
    const auto inFile = [fileLength](const Block& block) {
        return block.offset <= fileLength && block.length <= fileLength - block.offset;
    };
    if (!inFile(*preview) || !inFile(*raw)) return ErrorCode::DngDamaged;

    const tiff::TiffEntry* table = sub.find(tag::LinearizationTable);
    if (table == nullptr || table->type != tiff::typeCode(tiff::FieldType::Short)) return ErrorCode::DngDamaged;
    image.table = sub.shorts(tag::LinearizationTable);
    if (image.table.size() < kTableEntries) return ErrorCode::DngDamaged;

    if (const tiff::TiffEntry* iso = exif.find(tag::ISOSpeedRatings)) {
        // Read as SHORT whatever type the entry has.
        const auto isoValues = tiff::decodeShorts(iso->bytes, iso->count);
        if (!isoValues.empty()) image.iso = isoValues.front();
    }

    // The strips become one block each; the layout gives them their offsets.
    ifd0.setLong(tag::StripByteCounts, static_cast<uint32_t>(preview->length));
    ifd0.setLong(tag::StripOffsets, 0);
    ifd0.setLong(tag::RowsPerStrip, uint32_t(m8::kPreviewHeight));
    sub.setLong(tag::StripByteCounts, static_cast<uint32_t>(raw->length));
    sub.setLong(tag::StripOffsets, 0);
    sub.setLong(tag::RowsPerStrip, image.height);
    blocks = CameraBlocks{*preview, *raw};
    image.codesOffset = raw->offset;
    return std::nullopt;
}

// Reads and checks everything the repair uses from the whole file's bytes.
std::optional<ErrorCode> readCheckedCameraDng(ByteBuffer bytes, CameraDng& image) {
    const io::ByteReader file(bytes.data(), bytes.size());
    CameraBlocks blocks;
    if (const auto status = readCheckedHead(file, bytes.size(), image, blocks)) return status;
    image.preview.resize(blocks.preview.length);
    if (!file.copyTo(blocks.preview.offset, blocks.preview.length, image.preview.data()))
        return ErrorCode::DngDamaged;  // not reached: the block was checked above
    // The codes, nearly the whole file, stay in the buffer the file was read
    // into, moved to its front: no second buffer of their size is made.
    image.codes = std::move(bytes);
    std::memmove(image.codes.data(), image.codes.data() + blocks.raw.offset, static_cast<size_t>(blocks.raw.length));
    image.codes.resize(static_cast<size_t>(blocks.raw.length));
    return std::nullopt;
}

// The bytes at the start of a camera DNG that its directories and values
// are read from when its codes stay in the file. The camera writes them all
// before its two image blocks, in a few kilobytes; a file that puts any
// beyond is read whole.
constexpr size_t kHeadBytes = 64 * 1024;

// About this many bytes of codes in each block of a stream: a block stays in
// the processor's cache while it is written and digested.
constexpr size_t kStreamBlockBytes = 256 * 1024;

// The pieces of codes read whole at once on several threads.
constexpr size_t kWholeReadPieceBytes = 1024 * 1024;

}  // namespace

std::optional<uint32_t> readDirectory(const io::ByteReader& file, uint32_t offset, TiffDirectory& dir) {
    const auto entryCount = file.u16(offset);
    if (!entryCount) return std::nullopt;
    // The values of a true directory do not overlap, so together they fit in
    // the file. Entries that all point at the same large block would make
    // reading cost memory and time without bound: such a directory is damaged.
    uint64_t valueBytes = 0;
    bool damaged = false;
    const bool whole = tiff::forEachEntry(file, uint64_t(offset) + 2, *entryCount, [&](const tiff::RawEntry& e) {
        // A type without element size has no knowable length: the entry
        // cannot be carried over faithfully.
        valueBytes += e.valueLength();
        const auto value = tiff::isModelledType(e.type) && valueBytes <= file.size()
                               ? tiff::entryValue(file, e, 0)
                               : std::nullopt;
        if (!value) {
            damaged = true;
            return false;
        }
        (void)dir.setRaw(e.tag, e.type, *value->bytes(0, value->size()));
        return true;
    });
    if (!whole || damaged) return std::nullopt;
    // The end stays below 2^32: it is the end of entries that lie inside a
    // file whose offsets are 32-bit.
    return static_cast<uint32_t>(uint64_t(offset) + 2 + tiff::kEntryBytes * *entryCount);
}

Expected<CameraDng> readCameraDng(const std::string& folder, const std::string& fileName) {
    io::InputFile file;
    if (!file.open(folder + fileName)) return Failure{ErrorCode::DngDamaged, fileName};
    return readCameraDng(file, fileName);
}

Expected<CameraDng> readCameraDng(const io::RandomAccessInput& file, const std::string& fileName) {
    ByteBuffer bytes;
    if (!io::readWhole(file, bytes)) return Failure{ErrorCode::DngDamaged, fileName, file.readFailure()};
    return readCameraDngBytes(std::move(bytes), fileName);
}

Expected<CameraDng> readCameraDngLeavingCodes(const io::RandomAccessInput& file, const std::string& fileName) {
    const uint64_t length = file.length();
    ByteBuffer head(static_cast<size_t>(std::min<uint64_t>(length, kHeadBytes)));
    CameraDng image;
    CameraBlocks blocks;
    // Anything the start alone does not show, a short read among them, is
    // left to the reading of the whole file, which then names the fault.
    if (file.readAt(0, head.data(), head.size()) != head.size() ||
        readCheckedHead(io::ByteReader(head.data(), head.size()), length, image, blocks))
        return readCameraDng(file, fileName);
    image.preview.resize(blocks.preview.length);
    if (file.readAt(blocks.preview.offset, image.preview.data(), image.preview.size()) != image.preview.size())
        return Failure{ErrorCode::DngDamaged, fileName, file.readFailure()};
    image.codesInFile = true;
    return image;
}

MaybeFailure readCodesWhole(const io::RandomAccessInput& file, CameraDng& dng, const std::string& fileName,
                            Scheduler* scheduler) {
    if (!dng.codesInFile) return std::nullopt;
    io::allocateLarge(dng.codes, size_t(dng.width) * dng.height);
    // In pieces on the scheduler's threads: the fresh buffer's pages are
    // faulted in and filled on several processors at once.
    const size_t length = dng.codes.size();
    const size_t pieces = scheduler != nullptr ? (length + kWholeReadPieceBytes - 1) / kWholeReadPieceBytes : 1;
    const size_t pieceBytes = (length + pieces - 1) / std::max<size_t>(pieces, 1);
    std::atomic<bool> short_{false};
    const auto readPiece = [&](size_t i) {
        const size_t begin = std::min(length, i * pieceBytes), n = std::min(length - begin, pieceBytes);
        if (file.readAt(dng.codesOffset + begin, dng.codes.data() + begin, n) != n) short_ = true;
    };
    Scheduler::Group(scheduler, pieces, readPiece).wait();
    if (short_) return Failure{ErrorCode::DngDamaged, fileName, file.readFailure()};
    dng.codesInFile = false;
    return std::nullopt;
}

CameraCodeStream::CameraCodeStream(const io::RandomAccessInput& file, const CameraDng& dng, std::string fileName,
                                   Scheduler* scheduler)
    : file_(file),
      fileName_(std::move(fileName)),
      offset_(dng.codesOffset),
      width_(dng.width),
      height_(dng.height),
      rowsPerBlock_(std::clamp<size_t>(kStreamBlockBytes / std::max<size_t>(dng.width, 1), 1, dng.height)),
      scheduler_(scheduler) {
    // Room for a row above and below, which a block work reads.
    for (Block& block : blocks_) block.bytes.resize((rowsPerBlock_ + 2) * width_);
    readAhead_ = [this](size_t) {
        Block& block = blocks_[(turn_ + 1) % 3];
        readInto(block, block.first, block.count);
    };
}

void CameraCodeStream::readInto(Block& block, size_t first, size_t count) const {
    const size_t top = work_ && first > 0 ? first - 1 : first;
    const size_t end = work_ ? std::min(height_, first + count + 1) : first + count;
    const size_t bytes = (end - top) * width_;
    block.top = top;
    block.first = first;
    block.count = count;
    block.read = file_.readAt(offset_ + uint64_t(top) * width_, block.bytes.data(), bytes) == bytes;
    if (block.read && work_) work_(block.bytes.data(), top, end - top, first, first + count);
}

Expected<const uint8_t*> CameraCodeStream::rows(size_t first, size_t count) {
    if (count > rowsPerBlock_ || first > height_ || count > height_ - first) return Failure{ErrorCode::DngDamaged, fileName_};
    if (ahead_) {
        ahead_->wait();
        ahead_.reset();
    }
    turn_ = (turn_ + 1) % 3;
    Block& block = blocks_[turn_];
    // A block read ahead for other rows, or cut short, is read again here.
    if (!block.read || block.first != first || block.count != count) readInto(block, first, count);
    if (!block.read) return Failure{ErrorCode::DngDamaged, fileName_, file_.readFailure()};
    if (scheduler_ != nullptr && first + count < height_) {
        // The block that stops being valid with this call takes the next rows.
        Block& next = blocks_[(turn_ + 1) % 3];
        next.read = false;
        next.first = first + count;
        next.count = std::min(rowsPerBlock_, height_ - next.first);
        ahead_.emplace(scheduler_, 1, readAhead_);
    }
    return static_cast<const uint8_t*>(block.bytes.data() + (block.first - block.top) * width_);
}

namespace {

DngTree treeWithPreview(const CameraDng& dng) {
    DngTree tree = dng.tree;
    tree.ifd0.data = StripData{dng.preview.data(), dng.preview.size(), dng.preview.size(), false, false};
    return tree;
}

}  // namespace

DngTree treeWithImages(const CameraDng& dng) {
    DngTree tree = treeWithPreview(dng);
    if (!tree.subIfds.empty())
        tree.subIfds.front().data = StripData{dng.codes.data(), dng.codes.size(), dng.codes.size(), false, true};
    return tree;
}

DngTree treeWithStreamedCodes(const CameraDng& dng, CameraCodeStream& codes) {
    DngTree tree = treeWithPreview(dng);
    if (!tree.subIfds.empty()) {
        StreamedStrip strip{dng.width, dng.height, codes.rowsPerBlock(), {}, true};
        strip.codes = [&codes](size_t first, size_t count) { return codes.rows(first, count); };
        tree.subIfds.front().data = std::move(strip);
    }
    return tree;
}

Expected<CameraDng> readCameraDngBytes(ByteBuffer bytes, const std::string& fileName) {
    CameraDng image;
    if (const auto status = readCheckedCameraDng(std::move(bytes), image)) return Failure{*status, fileName};
    return image;
}
