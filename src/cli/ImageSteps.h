#pragma once
// The steps that the conversion and the repair share, with their messages.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/ImageJob.h"
#include "cli/ImageResult.h"
#include "core/ImageView.h"
#include "dng/DngTree.h"
#include "dng/DngWriter.h"
#include "lens/LensChoice.h"
#include "sensor/DarkFieldFix.h"

// An image as the sensor corrections see it.
struct SensorImage {
    ImageView view;
    uint32_t camera = 0;  // the camera's serial number
    uint16_t iso = 0;
    FrameKind kind = FrameKind::RawFrame;  // a RAW file's frame or a camera DNG's image
};

// Whether runPixelLineStep works on the image for these segments.
bool pixelLineStepRuns(const std::vector<uint16_t>& lines);

// The pixel-line repair of the camera's listed segments: a message when the
// camera lists none and when they do not come in fours.
void runPixelLineStep(const ImageJob& job, const SensorImage& image, const std::vector<uint16_t>& lines);

// The same with the caller's own repair of the segments, fix(), in place of
// fixPixelLine on an image of camera's.
void runPixelLineStep(const ImageJob& job, uint32_t camera, const std::vector<uint16_t>& lines,
                      const std::function<void()>& fix);

struct DarkFieldStepResult {
    bool levelsFound = false;  // the camera has levels: the fix was applied
    bool rowsWorked = false;   // and it went through the rows (and the steps)
};

// The dark field fix with the camera's levels, with the caller's steps on
// its rows; a message and nothing done without levels.
DarkFieldStepResult runDarkFieldStep(const ImageJob& job, DarkFieldFix& fix, const SensorImage& image,
                                     const std::vector<float>& levels, const DarkFieldRowSteps& steps = {});

// The same with the caller's own fix(), which returns whether it goes
// through the rows, in place of DarkFieldFix::apply on an image of camera's.
DarkFieldStepResult runDarkFieldStep(const ImageJob& job, uint32_t camera, const std::vector<float>& levels,
                                     const std::function<bool()>& fix);

// The line of a database file too large to be read.
void reportDatabaseTooLarge(Console& console, const db::DatabaseFile& database);

// The folders a database file was looked for in, as a line names them: "A
// and in B"; the file's folder where there are none.
[[nodiscard]] std::string searchedPlaces(const db::DatabaseFile& database);

// The line a calibration's save prints when another run holds the
// database's lock, before it waits for it.
[[nodiscard]] db::LockWaiting lockWaitLine(Console& console);

// Loads the lens database; a file too large to be a database is named in a
// line of its own (the run then has no lens data, which -l reports).
void runLensDatabaseLoad(Console& console, LensDatabase& lenses);

// Error 14 for a sensor database that was not loaded (status), and the
// line that says why: where sensdb.ini was looked for and that -sd on a dark
// frame makes it, or what is wrong with the file found.
void reportSensorDatabaseMissing(const ImageJob& job, DatabaseLoad status);

// The lens of option -l; error 13 is shown as a warning when the camera
// recognised no lens and no code was given.
LensChoice runLensChoice(const ImageJob& job, bool coded, const std::string& codeText);

// Writes tree with its image blocks as the job's DNG, with the raw image
// stored as cfg.write says (as it is, or in lossless JPEG tiles with -z),
// and the step messages. When it failed, result fails with the error it
// printed: 20 (with the file name; in the input's own folder on a read-only
// medium with the advice to give -o), or the error of an input that came up
// short while its rows were streamed into the file (8, 16). A write
// abandoned because the run was asked to stop prints nothing and leaves the
// image for the next run.
void runDngWrite(const ImageJob& job, DngTree tree, ImageResult& result);
