#pragma once
// The camera's JPEG as the colour preview of a DNG: its stream without the
// Exif segment (the DNG holds that metadata already), the frame's size and
// chroma subsampling, and a small RGB thumbnail made from it.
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

// A JPG larger than this is not taken as a preview: the camera's are a few
// megabytes.
inline constexpr uint64_t kMaxPreviewJpegBytes = uint64_t(32) << 20;
// Nor a frame wider or higher than this.
inline constexpr uint32_t kMaxPreviewJpegSide = 16384;
// The thumbnail's long side at most.
inline constexpr uint32_t kThumbnailSide = 256;

struct JpegPreview {
    std::vector<uint8_t> stream;  // the whole JPEG but its Exif APP1 segments
    uint32_t width = 0;           // the frame's size
    uint32_t height = 0;
    // The luma's sampling factors against the chroma's (YCbCrSubSampling):
    // 2, 1 for the common 4:2:2.
    uint16_t subsampleH = 1;
    uint16_t subsampleV = 1;
    // At most kThumbnailSide pixels on the long side, the frame's aspect
    // ratio, made from an eighth-size decode.
    codec::RgbImage thumbnail;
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
};

// Reads the JPG at path as a preview.
[[nodiscard]] JpegPreviewResult readJpegPreview(const std::string& path);

// The same for a JPG's bytes.
[[nodiscard]] JpegPreviewResult readJpegPreviewBytes(const uint8_t* data, size_t size);
