#pragma once
// The steps that the conversion and the repair share, with their messages.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/RunConfig.h"
#include "core/ImageView.h"
#include "dng/DngLayout.h"
#include "dng/DngWriter.h"
#include "lens/LensChoice.h"
#include "sensor/DarkFieldFix.h"
#include "sensor/SensorDatabase.h"

// The pixel-line repair of the camera's listed segments: nothing without
// segments, a message when they do not come in fours.
void runPixelLineStep(Console& console, const RunConfig& cfg, const ImageView& image,
                      const std::vector<uint16_t>& lines, uint32_t camera);

enum class DarkFieldOutcome { NoValues, NoIso, Applied };

// The dark field fix with the camera's levels: a message without levels,
// NoIso (nothing done) when the image has no ISO value.
DarkFieldOutcome runDarkFieldStep(Console& console, const RunConfig& cfg, DarkFieldFix& fix, const ImageView& image,
                                  const std::vector<float>& levels, std::optional<uint16_t> iso, uint32_t camera);

// Loads the lens database; a file too large to be a database is named in a
// line of its own (the run then has no lens data, which -l reports).
void runLensDatabaseLoad(Console& console, LensDatabase& lenses);

// Loads the sensor database once for the run (see SensorDatabase::loadOnce),
// naming a file too large to be a database. True when it was loaded.
[[nodiscard]] bool runSensorDatabaseLoad(Console& console, SensorDatabase& sensors);

// The lens of option -l; error 13 is shown as a warning when the camera
// recognised no lens and no code was given.
LensChoice runLensChoice(Console& console, const RunConfig& cfg, const LensDatabase& lenses, bool coded,
                         const std::string& codeText);

// Writes the laid-out file as folder + fileName with its step messages.
// False after printing error 20 (with the file name) when it failed.
bool runDngWrite(Console& console, const RunConfig& cfg, const std::string& folder, const std::string& fileName,
                 const DngLayout& layout, ImageBlock preview, ImageBlock raw);

// Lays out tree and writes it as runDngWrite does, with the width x height
// raw image stored as cfg.write says: as it is, or in lossless JPEG tiles
// (-z). False after printing error 20 when it failed.
bool runDngWrite(Console& console, const RunConfig& cfg, const std::string& folder, const std::string& fileName,
                 const DngTree& tree, ImageBlock preview, ImageBlock raw, uint32_t width, uint32_t height);
