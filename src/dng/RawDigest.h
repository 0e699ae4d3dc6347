#pragma once
// The digest of a DNG's raw image (NewRawImageDigest), computed as the DNG
// format defines it so that every reader can check it: the stored image is
// cut into tiles of 256 x 256 pixels (the last row and column of tiles
// smaller), each tile's samples are digested with MD5 row by row (16-bit
// samples least significant byte first; 8-bit codes as single bytes), and
// the digest is the MD5 of the tiles' digests, the tiles taken row by row.
// The way the image is stored (one strip, strips, compressed tiles) does
// not change it. And RawDataUniqueID, which names the raw data of one shot.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/Md5.h"
#include "core/Compiler.h"
#include "core/Scheduler.h"
#include "dng/DngTree.h"

// What the digest reads: the image's size and the bytes it takes of each
// sample (1 for 8-bit codes, else 2).
struct RawDigestShape {
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned sampleBytes = 2;
};

// The bytes of each sample the digest takes for samples of bitsPerSample
// bits with a LinearizationTable of tableEntries values (0 for none): a
// table of at most 256 values makes the samples 8-bit codes.
[[nodiscard]] unsigned digestSampleBytes(unsigned bitsPerSample, size_t tableEntries);

// The shape of image, a raw image directory (its size, BitsPerSample and
// LinearizationTable).
[[nodiscard]] RawDigestShape digestShapeOf(const tiff::TiffDirectory& image);

// A raw image digest in the making: the image's bytes go in in order, and
// each tile's digest goes on as its rows come: the rows given are digested
// on the threads of the scheduler (all by the caller without one), the tiles
// side by side, while the caller goes on (a writer gives the rows to the
// file meanwhile); each call first waits for the rows of the call before.
// Only the tiles' digests in the making are kept, no row of tiles.
class RawImageDigester {
public:
    // unit: the widest vector unit the digests may use (a narrower one gives
    // the same digest).
    RawImageDigester(RawDigestShape shape, Scheduler* scheduler, core::VectorUnit unit = core::widestVectorUnit());
    // Waits for the rows still being digested.
    ~RawImageDigester();
    RawImageDigester(const RawImageDigester&) = delete;
    RawImageDigester& operator=(const RawImageDigester&) = delete;

    // The next bytes of the image as an uncompressed file stores them: rows
    // from top to bottom, each sample in sampleBytes bytes, least
    // significant first, in pieces of any length. They are copied: the
    // caller may reuse them at once. Bytes past the image's end are ignored.
    void add(const uint8_t* bytes, size_t length);
    // The same for bytes that stay where they are until the next call to
    // the digester has returned (a stream's buffers taken in turn): not
    // copied where they are whole rows following whole rows.
    void addInPlace(const uint8_t* bytes, size_t length);
    // The same for an image that stays where it is until finish: its first
    // length bytes (all that were given so far) are there, at image.
    void addResident(const uint8_t* image, size_t length);
    // The next rows as samples in the host's order (rowCount whole rows of
    // width samples); with sampleBytes 1 each sample's low byte.
    void addSamples(const uint16_t* samples, size_t rowCount);
    // True once every byte of the image was given.
    [[nodiscard]] bool complete() const { return bytesDone_ == imageBytes_; }
    // The image's digest, once the last tiles are digested; meaningful
    // once complete.
    [[nodiscard]] codec::Md5Digest finish();

private:
    struct Unit;
    struct RowsInWork;

    // Starts the digests of the next count rows, which lie at rows and stay
    // there until the next call.
    void digestRows(const uint8_t* rows, size_t count);
    void digestUnit(const Unit& unit);
    void waitForRows();
    // The buffer for the next copied rows; the rows of the call before may
    // still be in the other one.
    std::vector<uint8_t>& nextCopy();

    RawDigestShape shape_;
    Scheduler* scheduler_ = nullptr;
    bool lanesAtOnce_ = false;
    size_t rowBytes_ = 0;
    size_t imageBytes_ = 0;
    size_t tilesAcross_ = 0;
    size_t tilesDown_ = 0;
    size_t bytesDone_ = 0;
    size_t rowsStarted_ = 0;
    std::vector<codec::Md5> tiles_;  // each tile's digest in the making
    std::vector<codec::Md5Digest> tileDigests_;
    std::vector<uint8_t> partialRow_;  // the start of a row not yet whole
    std::vector<uint8_t> copies_[2];
    unsigned lastCopy_ = 0;
    std::unique_ptr<RowsInWork> rowsInWork_;
};

// RawDataUniqueID: the MD5 of the raw image's digest and of what names the
// shot in tree (IFD0's Make, Model and CameraSerialNumber, the EXIF
// directory's DateTimeOriginal and SubSecTimeOriginal), so that the same
// input always gives the same value and the same pictures taken by two
// cameras do not.
[[nodiscard]] codec::Md5Digest rawDataUniqueId(const codec::Md5Digest& rawDigest, const DngTree& tree);
