#pragma once
// The per-image branches of the main loop. The loop has already printed the
// progress line, split off the extension (name is the base name) and made the
// existing-output check.
#include <string>

#include "cli/Console.h"
#include "cli/RunConfig.h"
#include "core/ImageView.h"
#include "dng/CameraDngReader.h"
#include "dng/DngLayout.h"
#include "lens/LensDatabase.h"
#include "sensor/SensorDatabase.h"

// Converts inputDir + name + ".RAW"/".JPG" into outputDir + name + ".DNG".
// Returns 0, or the error number that ends the whole run (only 15).
int runConversion(const RunConfig& cfg, const std::string& name, const LensDatabase& lenses,
                  SensorDatabase& sensors, Console& console);

// The image of a converted RAW file as the sensor corrections see it.
struct SensorImage {
    ImageView view;
    uint32_t camera = 0;  // the camera's serial number
    uint16_t iso = 0;
};

// The sensor corrections of one converted RAW image (option -s and its
// variants) in place: pixel line, new dark field values (-sd), and, with
// darkFieldFix, the dark field fix. name is the image's base name. Returns 0,
// or 15 when the run must end (-sd with more than one image).
int runSensorBlock(const RunConfig& cfg, const SensorImage& image, const std::string& name, bool darkFieldFix,
                   SensorDatabase& sensors, Console& console);

// Repairs the camera DNG inputDir + name + ".DNG" into outputDir. A failure is
// printed; the run goes on. Returns 0 or the failure's number.
int runRepair(const RunConfig& cfg, const std::string& name, const LensDatabase& lenses, SensorDatabase& sensors,
              Console& console);

// The repair between reading and writing: sensor corrections, lens data,
// metadata fixes and the new codes of the camera DNG read as fileName, then
// the layout of the file to write. The failure names fileName.
[[nodiscard]] Expected<DngLayout> prepareRepair(const RunConfig& cfg, const std::string& fileName, CameraDng& dng,
                                                const LensDatabase& lenses, SensorDatabase& sensors,
                                                Console& console);
