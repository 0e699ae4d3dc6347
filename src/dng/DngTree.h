#pragma once
// The directories of one DNG file: IFD0, the SubIFDs it points to and the
// EXIF directory. Each image directory comes with its data block.
#include <vector>

#include "dng/ImageData.h"
#include "tiff/TiffDirectory.h"

// An image directory and its data block. The directory holds 0 in its
// storage entries (strip or tile offsets and byte counts) until the layout
// gives them the block's values.
struct ImageDirectory : tiff::TiffDirectory {
    ImageData data;
};

struct DngTree {
    ImageDirectory ifd0;
    std::vector<ImageDirectory> subIfds;  // in the order of IFD0's SubIFDs entry
    tiff::TiffDirectory exif;
};
