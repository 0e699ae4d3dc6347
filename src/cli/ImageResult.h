#pragma once
// What became of one image of the run. Each image's run returns it, its
// steps add to it on the way, and the loop sums the results up in listing
// order for the closing line and the exit status; nothing is counted
// anywhere else.
#include <optional>

#include "core/Error.h"

// What the image's run set out to do.
enum class ImageWork {
    Conversion,  // a RAW+JPEG pair into its DNG
    Repair,      // a camera DNG written anew
    Skip,        // its DNG exists and -r was not given
};

// What became of the calibration (-sd) asked of the image. It is told apart
// from the image's own result: the image's DNG is written or skipped as
// without -sd, whatever the calibration did.
enum class Calibration {
    NotAsked,
    Saved,
    Refused,  // the image cannot give one: not a dark frame (24), a DNG (18), not a flat field (38, 36)
    Failed,   // it could not be saved (14, 21, 37)
};

// A line that says what to do, which follows an image's lines. A run prints
// each once, after the first image that calls for it, so that a card of 40
// images that all fail alike does not repeat it 40 times.
enum class Advice {
    None,
    InputIsItsOwnOutput,  // a camera DNG skipped because its DNG is the input itself
    FolderNotWritable,    // error 20 on a read-only medium, without -o
};

struct ImageResult {
    ImageWork work = ImageWork::Conversion;
    // The first error that kept the image from what was asked (no DNG, or no
    // saved calibration); it was printed. An image with an error counts as
    // failed, whatever else was done with it.
    std::optional<ErrorCode> error;
    // Nothing more is done with the image (its DNG is not written).
    bool ended = false;
    // Nor with any later image: the run ends (-sd with more than one image).
    bool endsRun = false;
    Calibration calibration = Calibration::NotAsked;
    // Why the calibration was refused or failed (printed).
    std::optional<ErrorCode> calibrationError;
    // Sensor corrections were asked for (-s) but no database could be read
    // (error 14, printed): the image was written without them.
    bool withoutSensorCorrections = false;
    // The run was asked to stop (Ctrl-C) before the image was done: its
    // write was abandoned, or it was never begun. It is left for the next run.
    bool left = false;
    Advice advice = Advice::None;

    static ImageResult converted() { return of(ImageWork::Conversion); }
    static ImageResult repaired() { return of(ImageWork::Repair); }
    static ImageResult skipped() { return of(ImageWork::Skip); }
    static ImageResult leftForLater(ImageWork work) {
        ImageResult result = of(work);
        result.left = true;
        result.ended = true;
        return result;
    }
    static ImageResult failed(ImageWork work, ErrorCode code) {
        ImageResult result = of(work);
        result.end(code);
        return result;
    }

    // The calibration was saved, or it was not, for the reason code.
    void calibrationSaved() { calibration = Calibration::Saved; }
    void calibrationNotSaved(ErrorCode code) {
        const bool refused = code == ErrorCode::NotDarkFrame || code == ErrorCode::DarkfieldFromDng ||
                             code == ErrorCode::NotFlatField || code == ErrorCode::FlatLensUncoded;
        calibration = refused ? Calibration::Refused : Calibration::Failed;
        calibrationError = code;
    }

    // The image fails with code unless it failed before (the first error is
    // the one it failed with), and its run goes on.
    void fail(ErrorCode code) {
        if (!error) error = code;
    }
    // The same, and the image's run ends here.
    void end(ErrorCode code) {
        fail(code);
        ended = true;
    }
    // The same, and the whole run ends here.
    void endRun(ErrorCode code) {
        end(code);
        endsRun = true;
    }
    [[nodiscard]] bool failed() const { return error.has_value(); }

private:
    static ImageResult of(ImageWork work) {
        ImageResult result;
        result.work = work;
        return result;
    }

public:
    [[nodiscard]] bool isConverted() const { return !error && !left && work == ImageWork::Conversion; }
    [[nodiscard]] bool isRepaired() const { return !error && !left && work == ImageWork::Repair; }
    [[nodiscard]] bool isSkipped() const { return !error && !left && work == ImageWork::Skip; }
};
