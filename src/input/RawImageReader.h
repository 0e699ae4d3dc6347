#pragma once
// The RAW image reader: cuts the 3968 x 2646 image out of NAME.RAW,
// subtracts the dark frame of NAME.BIA and samples the 320 x 240 preview.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/M8Geometry.h"
#include "input/RawImage.h"
#include "io/FileIO.h"
#include "io/RandomAccessInput.h"

// Where the image lies in a RAW file and how large its preview is. The
// camera's is kM8RawGeometry; the tests and the fuzz target read small
// frames of the same kind through the same code.
struct RawGeometry {
    int width = 0;             // image samples per row
    int height = 0;            // image rows
    uint64_t skipBytes = 0;    // before the first image sample
    uint64_t strideBytes = 0;  // from one row's start to the next: at least 2 * width
    int previewWidth = 0;
    int previewHeight = 0;

    // The end of the last image sample: a shorter file lacks some of them.
    [[nodiscard]] constexpr uint64_t minimumLength() const {
        return skipBytes + strideBytes * uint64_t(height - 1) + 2 * uint64_t(width);
    }
    // A frame of at least one sample whose rows do not overlap.
    [[nodiscard]] constexpr bool valid() const {
        return width > 0 && height > 0 && strideBytes >= 2 * uint64_t(width) && previewWidth >= 0 &&
               previewHeight >= 0;
    }
};

// 54 samples before the first image sample, 3976 samples from row to row.
inline constexpr RawGeometry kM8RawGeometry{m8::kRawWidth, m8::kRawHeight, 108, 7952, m8::kPreviewWidth,
                                            m8::kPreviewHeight};
inline constexpr uint64_t kRawFileMinBytes = kM8RawGeometry.minimumLength();
static_assert(kRawFileMinBytes == 21041084, "RAW layout");

// Reads folder + rawName into image; with a biaName (not empty) its dark
// frame is subtracted. Failures: 6 (the RAW file cannot be opened) and 8
// (it is shorter than the geometry's minimum length, or gives fewer bytes
// than that while it is read) name the RAW file; 16 (no dark frame, or one
// that gives fewer bytes than its length while it is read) names none.
// A geometry that is not valid() is 8.
[[nodiscard]] MaybeFailure readRawImage(const std::string& folder, const std::string& rawName,
                                        const std::string& biaName, RawImage& image,
                                        const RawGeometry& geometry = kM8RawGeometry);

// The same from inputs already open: raw, named rawName, and dark (or none).
[[nodiscard]] MaybeFailure readRawImage(const io::RandomAccessInput& raw, const std::string& rawName,
                                        const io::RandomAccessInput* dark, RawImage& image,
                                        const RawGeometry& geometry = kM8RawGeometry);

// The image rows of a RAW file, read a block of rows at a time into the
// caller's buffer, with the dark frame (when there is one) subtracted: the
// one reading of a RAW image's samples, whether the image is then held whole
// or its rows go straight into a DNG. The inputs are the caller's, kept open
// while it reads.
class RawRowReader {
public:
    RawRowReader(const io::RandomAccessInput& raw, std::string rawName, const io::RandomAccessInput* dark,
                 const RawGeometry& geometry);

    // 8 when the geometry is not valid() or the RAW input is shorter than
    // its minimum length.
    [[nodiscard]] MaybeFailure check() const;
    // The samples a buffer needs to take count rows: their own and the gaps
    // between them in the file, which the read closes up.
    [[nodiscard]] size_t bufferSamples(int count) const;
    // Rows first to first + count - 1 as count x width host-order samples at
    // out, which has room for bufferSamples(count); 8 or 16 when an input
    // gives fewer bytes than its length promised.
    [[nodiscard]] MaybeFailure read(int first, int count, uint16_t* out);
    // The grey 320 x 240 (the geometry's) preview, sampled from the RAW
    // file's samples before the dark frame is subtracted.
    [[nodiscard]] MaybeFailure readPreview(std::vector<uint8_t>& preview) const;
    [[nodiscard]] const RawGeometry& geometry() const { return geometry_; }

private:
    const io::RandomAccessInput& raw_;
    std::string rawName_;
    const io::RandomAccessInput* dark_;
    RawGeometry geometry_;
    std::vector<uint8_t> darkBlock_;
};

// A RAW image whose rows are not held in memory: they are read a block at a
// time while its DNG is written, into two buffers of a block, so that an image
// no step changes costs no more memory or copying than the file it becomes.
// It keeps its files open until it is destroyed.
class RawImageStream {
public:
    // Opens folder + rawName (and biaName, when not empty) with the failures
    // of readRawImage, and reads the preview into image.preview; image gets
    // the size and the stream, and no samples.
    [[nodiscard]] static MaybeFailure open(const std::string& folder, const std::string& rawName,
                                           const std::string& biaName, RawImage& image,
                                           const RawGeometry& geometry = kM8RawGeometry);

    // The work done on each block's rows before they go on:
    // work(band, top, first, end) changes rows first to end - 1, which band
    // holds from image row top, together with the rows just above and below
    // them where the image has them; it may read those, and leaves them as
    // they are (the next block reads them anew).
    using RowWork = std::function<void(const ImageView& band, int top, int first, int end)>;
    void setRowWork(RowWork work) { work_ = std::move(work); }
    // More work on the same rows, after the work set before.
    void addRowWork(RowWork work) {
        if (!work_) {
            work_ = std::move(work);
            return;
        }
        work_ = [before = std::move(work_), after = std::move(work)](const ImageView& band, int top, int first,
                                                                     int end) {
            before(band, top, first, end);
            after(band, top, first, end);
        };
    }

    [[nodiscard]] int width() const { return reader_->geometry().width; }
    [[nodiscard]] int height() const { return reader_->geometry().height; }
    // The rows a block holds.
    [[nodiscard]] int rowsPerBlock() const { return rowsPerBlock_; }
    // Rows first to first + count - 1 (count at most rowsPerBlock()) as
    // host-order samples, after the row work, valid until the call after
    // the next one (the blocks are read into two buffers in turn), or the
    // failure of the read.
    [[nodiscard]] Expected<const uint16_t*> rows(int first, int count);

private:
    RawImageStream() = default;

    io::InputFile raw_;
    io::InputFile dark_;
    std::unique_ptr<RawRowReader> reader_;
    SampleBuffer blocks_[2];
    unsigned turn_ = 0;
    int rowsPerBlock_ = 0;
    RowWork work_;
};
