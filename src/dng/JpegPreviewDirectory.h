#pragma once
// The camera's JPEG as a colour preview of a DNG: one more SubIFD that
// holds the JPEG stream as it is.
#include "dng/DngTree.h"
#include "input/JpegPreview.h"

// Appends the preview's SubIFD to tree: NewSubFileType 1, the JPEG's size,
// Compression 7, YCbCr with the subsampling of its frame header and
// PreviewColorSpace sRGB. Its block refers to preview's stream, which must
// outlive the tree's writing.
void addJpegPreview(DngTree& tree, const JpegPreview& preview);
