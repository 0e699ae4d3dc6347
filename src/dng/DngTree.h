#pragma once
// The directories of one DNG file: IFD0, the raw image's SubIFD when IFD0
// holds a preview, and the EXIF directory.
#include <optional>

#include "tiff/TiffDirectory.h"

struct DngTree {
    tiff::TiffDirectory ifd0;
    std::optional<tiff::TiffDirectory> subIfd;  // present: IFD0 describes the 320 x 240 preview
    tiff::TiffDirectory exif;

    [[nodiscard]] bool hasPreview() const { return subIfd.has_value(); }
    // The directory of the raw image: the SubIFD behind a preview, else IFD0.
    [[nodiscard]] tiff::TiffDirectory& rawDirectory() { return subIfd ? *subIfd : ifd0; }
};
