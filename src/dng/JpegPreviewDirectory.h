#pragma once
// The colour previews of a DNG made from the camera's JPEG: its colour
// thumbnail in IFD0, and SubIFDs that hold the camera's JPEG stream as it
// is and the medium-size JPEG made from it.
#include <string>

#include "codec/JpegDecoder.h"
#include "dng/DngTree.h"
#include "input/JpegPreview.h"

// Appends the previews' SubIFDs to tree, each with NewSubFileType 1, its
// JPEG's size, Compression 7, YCbCr with the subsampling of its frame and
// PreviewColorSpace sRGB: the medium preview (where preview has one) with
// this program's name and version as the application that made it, then
// the camera's JPEG with shotTime (EXIF form) as the time it was made.
// IFD0 gets a DNGBackwardVersion: the previews ask nothing of a reader, so
// it is the one the file had or implied. Their blocks refer to preview's
// streams, which must outlive the tree's writing.
void addJpegPreview(DngTree& tree, const JpegPreview& preview, const std::string& shotTime);

// A repair's colour preview: the camera's thumbnail in IFD0 (320 x 240, a
// 4:3 picture of a 3:2 frame, which readers that ask for a small picture
// would take) gives way to the colour thumbnail, and the previews' SubIFDs
// are appended as by addJpegPreview, with the EXIF directory's shooting time.
void addRepairPreview(DngTree& tree, const JpegPreview& preview);

// Makes ifd0 the directory of the colour thumbnail (uncompressed 8-bit RGB,
// NewSubFileType 1, PreviewColorSpace sRGB and this program as the
// application that made it), whose pixels become its block and must
// outlive the tree's writing.
void setColourThumbnail(ImageDirectory& ifd0, const codec::RgbImage& thumbnail);

// The shooting time of the EXIF form "YYYY:MM:DD HH:MM:SS" in the form of
// ISO 8601 that PreviewDateTime takes ("YYYY-MM-DDTHH:MM:SS"); empty for a
// text of another form.
[[nodiscard]] std::string previewDateTime(const std::string& exifTime);
