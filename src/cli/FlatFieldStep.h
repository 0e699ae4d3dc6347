#pragma once
// The flat field's steps of a conversion and a repair, with their messages:
// its calibration from a flat frame (-fd) into flatdb.ini, and the choice
// of the entry that -f writes as gain maps and -fb bakes into the samples.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/ImageJob.h"
#include "cli/ImageResult.h"
#include "core/ImageView.h"
#include "sensor/FlatField.h"

// NAME.flatfield.png: the picture of the flat field measured from the
// image, written beside its DNG (cli/FlatFieldPicture.h).
[[nodiscard]] std::string flatFieldPictureName(const ImageEntry& entry);

// The camera, lens and stop an image's flat field goes by.
struct FlatFieldShot {
    uint32_t camera = 0;
    // The lens code: the camera's, or for a lens without one the code of
    // -l CODE; "000000" when there is neither.
    std::string lens;
    bool lensKnown = false;
    // The f-number: the lens's stop nearest to the camera's estimate where
    // the lens database knows the lens's stops (as the lens data has it),
    // else the estimate itself.
    double fNumber = 0;
};

// lensByteCode: the camera's lens code (0 for none) and its six-character
// text; estimate: the camera's f-number estimate in 16.16 fixed point.
[[nodiscard]] FlatFieldShot flatFieldShot(const ImageJob& job, uint32_t camera, unsigned lensCode,
                                          const std::string& codeText, int32_t estimate);

// The image, as the flat field's steps take it: its linear values, which
// part of the RAW frame it is, and its black and white level.
struct FlatFieldImage {
    ImageView view;
    FrameKind kind = FrameKind::RawFrame;
    double black = 0;
    double white = 16383;
};

// -fd: measures the image's flat field and saves it as the shot's entry,
// printing where and what; refused with its error (more than one image in
// the run ends it: 39; a lens without a code and no -l CODE: 36; not a flat
// field: 38; not saved: 37); the picture of the measurement is written
// beside the DNG and named in the saved line. The grid measured, for -f or -fb on the same
// image, when it was saved.
std::optional<FlatFieldGrid> runFlatFieldCalibration(const ImageJob& job, const FlatFieldShot& shot,
                                                     const FlatFieldImage& image, ImageResult& result);

// The two halves of runFlatFieldCalibration, for an image measured as its
// rows are written (a FlatFieldMeter given them): whether the image may be
// measured at all (39, 36, printed and in result when not), and, once
// measured, the refusal or the save with its lines.
[[nodiscard]] bool flatFieldCalibrationMayRun(const ImageJob& job, const FlatFieldShot& shot, ImageResult& result);
std::optional<FlatFieldGrid> saveFlatFieldCalibration(const ImageJob& job, const FlatFieldShot& shot,
                                                      FlatFieldMeasurement measured, ImageResult& result);

// -f or -fb: the shot's entry of flatdb.ini at the nearest f-number, with
// the -v line that names it; none, with a line that says why (no entry, a
// damaged file), when there is none: a warning, the image is written
// without the flat field.
std::optional<FlatFieldGrid> runFlatFieldChoice(const ImageJob& job, const FlatFieldShot& shot);
