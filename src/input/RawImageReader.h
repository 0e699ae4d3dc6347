#pragma once
// The RAW image reader: cuts the 3968 x 2646 image out of NAME.RAW,
// subtracts the dark frame of NAME.BIA and samples the 320 x 240 preview.
#include <cstdint>
#include <string>

#include "core/Error.h"
#include "core/M8Geometry.h"
#include "input/RawImage.h"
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
