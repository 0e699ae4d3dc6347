#pragma once
// The per-image branches of the main loop. The loop has already printed the
// progress line and made the existing-output check; the job's entry names
// the image as it is on disk, its extension in any case.
#include "cli/ImageJob.h"
#include "cli/ImageResult.h"
#include "cli/ImageSteps.h"
#include "dng/CameraDngReader.h"
#include "input/RawImageReader.h"

// Converts the entry (NAME.RAW) and its NAME.JPG into the job's DNG.
ImageResult runConversion(const ImageJob& job);

// The sensor corrections of one converted RAW image (option -s and its
// variants) in place: pixel line, new dark field values (-sd), and, with
// darkFieldFix, the dark field fix. The result holds the error of a
// calibration (-sd) that was asked for and not saved (14, 21, 24: the image
// counts as failed but is still converted), or ends the run (15).
//
// With a stream (for an image whose corrections work on a few rows at a
// time: sensorStepsWorkOnRows) the pixel line and the dark field fix are
// the stream's row work instead, done as its rows go into the DNG; the
// messages are the same.
ImageResult runSensorBlock(const ImageJob& job, const SensorImage& image, bool darkFieldFix,
                           RawImageStream* stream = nullptr);

// Whether the sensor corrections of the camera's image (of this kind, width
// x rows) can be done a few rows at a time while the image streams into its
// DNG: all but a calibration (-sd), the row estimation (-sb) and a pixel line
// whose segments read each other's pixels.
[[nodiscard]] bool sensorStepsWorkOnRows(const ImageJob& job, uint32_t camera, FrameKind kind, int width, int rows);

// Repairs the camera DNG of the entry into the job's DNG. A failure is
// printed; the run goes on.
ImageResult runRepair(const ImageJob& job);

// The repair between reading and writing: sensor corrections, lens data,
// metadata fixes and the new codes of the camera DNG, in place in dng. The
// result has ended when nothing is to be written; it holds an error without
// having ended when the DNG is still written (-sd).
[[nodiscard]] ImageResult prepareRepair(const ImageJob& job, CameraDng& dng);
