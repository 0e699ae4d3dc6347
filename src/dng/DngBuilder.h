#pragma once
// The DNG directories of a converted RAW+JPEG pair: the raw colour filter
// array image (in IFD0, or in a SubIFD behind a 320 x 240 grey preview or
// the colour thumbnail of the camera's JPEG), its colour description, the
// camera's metadata and, with -e, the camera's JPEG as a preview.
#include <cstdint>
#include <optional>

#include "dng/DngTree.h"
#include "input/ImageRecord.h"
#include "input/JpegPreview.h"
#include "lens/LensDatabase.h"

struct DngBuildOptions {
    bool preview = false;                // -p
    std::optional<uint16_t> blackLevel;  // -b: the level at base ISO
    bool altCalibration = false;         // -c: the other model text and colour matrices
    const Lens* lens = nullptr;          // -l: the lens data of the EXIF directory
    // -e: the camera's JPEG as the colour preview, in a SubIFD after the raw
    // image's, and its thumbnail in IFD0 (in place of the grey preview).
    const JpegPreview* colourPreview = nullptr;
};

// The directories for the record with their image blocks, which refer to
// the record's buffers. Pointer tags and strip offsets hold 0 until the
// layout gives them their values.
[[nodiscard]] DngTree buildDngTree(const ImageRecord& record, const DngBuildOptions& options);
