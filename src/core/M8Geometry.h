#pragma once
// The image sizes of the Leica M8's files, shared by every layer.
#include <cstdint>

namespace m8 {

// The image cut out of a RAW file.
constexpr int kRawWidth = 3968;
constexpr int kRawHeight = 2646;
// The raw image of a camera DNG.
constexpr int kDngWidth = 3920;
// The preview: a grey RGB image.
constexpr int kPreviewWidth = 320;
constexpr int kPreviewHeight = 240;
constexpr uint32_t kPreviewBytes = uint32_t(kPreviewWidth) * uint32_t(kPreviewHeight) * 3;

}  // namespace m8
