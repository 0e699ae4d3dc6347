#pragma once
// The per-image branches of the main loop. The loop has already printed the
// progress line and made the existing-output check; fileName is the image's
// name as it is on disk, its extension in any case.
#include <optional>
#include <string>

#include "cli/Console.h"
#include "cli/ImageResult.h"
#include "cli/RunConfig.h"
#include "core/ImageView.h"
#include "dng/CameraDngReader.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

// Converts inputDir + fileName (NAME.RAW) and its NAME.JPG into outputDir +
// NAME + ".DNG".
ImageResult runConversion(const RunConfig& cfg, const std::string& fileName, const LensDatabase& lenses,
                          SensorDatabase& sensors, Console& console);

// The image of a converted RAW file as the sensor corrections see it.
struct SensorImage {
    ImageView view;
    uint32_t camera = 0;  // the camera's serial number
    uint16_t iso = 0;
};

// What the sensor block says about the image; the image is still converted
// unless the run ends.
struct SensorBlockResult {
    // A calibration (-sd) that was asked for and not saved (14, 21, 24):
    // the image counts as failed. Or, with endsRun, 15.
    std::optional<ErrorCode> failure;
    bool endsRun = false;  // -sd with more than one image
};

// The sensor corrections of one converted RAW image (option -s and its
// variants) in place: pixel line, new dark field values (-sd), and, with
// darkFieldFix, the dark field fix. rawName is the RAW file's name.
SensorBlockResult runSensorBlock(const RunConfig& cfg, const SensorImage& image, const std::string& rawName,
                                 bool darkFieldFix, SensorDatabase& sensors, Console& console);

// Repairs the camera DNG inputDir + fileName into outputDir + NAME + ".DNG".
// A failure is printed; the run goes on.
ImageResult runRepair(const RunConfig& cfg, const std::string& fileName, const LensDatabase& lenses,
                      SensorDatabase& sensors, Console& console);

// What the repair's steps before the writing say about the image.
struct RepairPreparation {
    std::optional<ImageResult> ended;   // the image ends here (printed): nothing is written
    std::optional<ErrorCode> failure;   // the image fails with this error although it is written (-sd)
};

// The repair between reading and writing: sensor corrections, lens data,
// metadata fixes and the new codes of the camera DNG read as fileName, in
// place in dng.
[[nodiscard]] RepairPreparation prepareRepair(const RunConfig& cfg, const std::string& fileName, CameraDng& dng,
                                              const LensDatabase& lenses, SensorDatabase& sensors, Console& console);
