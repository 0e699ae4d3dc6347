#pragma once
// The colour preview of option -e: the camera's JPG read as a DNG preview,
// with one warning line when it cannot be used (the DNG is then written
// without it).
#include <optional>
#include <string>

#include "cli/ImageJob.h"
#include "input/JpegPreview.h"

// The JPG jpgName of folder as the colour preview; nothing after the
// warning "NAME.JPG: No colour preview: ..." when it cannot be used.
[[nodiscard]] std::optional<JpegPreview> runColourPreviewStep(const ImageJob& job, const std::string& folder,
                                                              const std::string& jpgName);

// The same for a camera DNG: the JPG of the entry's base name beside it, in
// any case of its extension; without one the line "NAME.DNG: No colour
// preview: no JPG of the same name beside it." and nothing.
[[nodiscard]] std::optional<JpegPreview> runRepairPreviewStep(const ImageJob& job);
