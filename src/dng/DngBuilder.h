#pragma once
// The DNG directories of a converted RAW+JPEG pair: the raw colour filter
// array image (in IFD0, or in a SubIFD behind a 320 x 240 RGB preview), its
// colour description and the camera's metadata.
#include <cstdint>
#include <optional>

#include "dng/DngTree.h"
#include "input/ImageRecord.h"
#include "lens/LensDatabase.h"

struct DngBuildOptions {
    bool preview = false;                // -p
    std::optional<uint16_t> blackLevel;  // -b: the level at base ISO
    bool altCalibration = false;         // -c: the other model text and colour matrices
    const Lens* lens = nullptr;          // -l: the lens data of the EXIF directory
};

// The directories for the record with their image blocks, which refer to
// the record's buffers. Pointer tags and strip offsets hold 0 until the
// layout gives them their values.
[[nodiscard]] DngTree buildDngTree(const ImageRecord& record, const DngBuildOptions& options);
