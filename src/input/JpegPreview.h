#pragma once
// The camera's JPEG as the colour preview of a DNG: its stream without the
// Exif segment (the DNG holds that metadata already), the frame's size and
// chroma subsampling, and made from one reduced decoding of it a small RGB
// thumbnail and a medium-size JPEG, which viewers open far sooner than the
// camera's full-size picture.
//
// The file is read whole, up to kMaxPreviewJpegBytes, and its segments are
// walked through the bounds-checked reader. Only a baseline JPEG of three
// 8-bit YCbCr components is taken, the picture every camera writes; its
// entropy-coded data is kept byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/JpegDecoder.h"
#include "core/Scheduler.h"

// A JPG larger than this is not taken as a preview: the camera's are a few
// megabytes.
inline constexpr uint64_t kMaxPreviewJpegBytes = uint64_t(32) << 20;
// Nor a frame wider or higher than this.
inline constexpr uint32_t kMaxPreviewJpegSide = 16384;
// The thumbnail's long side at most.
inline constexpr uint32_t kThumbnailSide = 256;
// The medium preview's long side, made for a camera JPEG larger than that,
// and its JPEG quality.
inline constexpr uint32_t kMediumPreviewSide = 1024;
inline constexpr int kMediumPreviewQuality = 90;

// A baseline JPEG this program made (YCbCr, chroma at half the width and
// height): none when stream is empty.
struct MadeJpeg {
    std::vector<uint8_t> stream;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct JpegPreview {
    std::vector<uint8_t> stream;  // the whole JPEG but its Exif APP1 segments
    uint32_t width = 0;           // the frame's size
    uint32_t height = 0;
    // The luma's sampling factors against the chroma's (YCbCrSubSampling):
    // 2, 1 for the common 4:2:2.
    uint16_t subsampleH = 1;
    uint16_t subsampleV = 1;
    // At most kThumbnailSide pixels on the long side, the frame's aspect
    // ratio.
    codec::RgbImage thumbnail;
    // kMediumPreviewSide pixels on the long side, the frame's aspect ratio;
    // none for a frame whose long side is not larger.
    MadeJpeg medium;
};

enum class JpegPreviewStatus {
    Ok,
    Unreadable,   // the file cannot be opened or read
    TooLarge,     // more than kMaxPreviewJpegBytes, or a frame side above kMaxPreviewJpegSide
    NotBaseline,  // another coding process, or not three 8-bit YCbCr components
    Damaged,      // the segments or the picture's data are broken
};

struct JpegPreviewResult {
    JpegPreviewStatus status = JpegPreviewStatus::Unreadable;
    JpegPreview preview;
    std::string readFailure;  // Unreadable: the system's words when a read was refused
};

// Reads the JPG at path as a preview. The picture is decoded once, at the
// smallest size of the decoder that still has kMediumPreviewSide pixels on
// the long side (kThumbnailSide for a frame not larger than the medium
// preview); the thumbnail and the medium preview are area averages of it,
// made on scheduler's threads (without one, on the calling thread).
[[nodiscard]] JpegPreviewResult readJpegPreview(const std::string& path, Scheduler* scheduler = nullptr);

// The same for a JPG's bytes.
[[nodiscard]] JpegPreviewResult readJpegPreviewBytes(const uint8_t* data, size_t size, Scheduler* scheduler = nullptr);
