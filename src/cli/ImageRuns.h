#pragma once
// The per-image branches of the main loop. The loop has already printed the
// progress line, split off the extension (name is the base name) and made the
// existing-output check.
#include <cstdint>
#include <string>

#include "cli/ErrorHandler.h"
#include "cli/RunConfig.h"

class lensdb;
class sensdb;
class ReadInputData;

// Converts inputDir + name + ".RAW"/".JPG" into outputDir + name + ".DNG".
// Returns 0, or the error number that ends the whole run (only 15).
int runConversion(RunConfig& cfg, const std::string& name, lensdb& lenses, sensdb& sensors,
                  ErrorHandler& errors);

// The sensor corrections of one converted RAW image (option -s and its
// variants), applied to the record's samples in place. Returns 0, or 15 when
// the run must end (-sd with more than one image).
int runSensorBlock(RunConfig& cfg, ReadInputData* record, uint32_t camera, sensdb& sensors,
                   ErrorHandler& errors);

// Repairs the camera DNG inputDir + name + ".DNG" into outputDir. A failure is
// printed; the run goes on. Returns the repair's result.
int runRepair(RunConfig& cfg, const std::string& name, lensdb& lenses, sensdb& sensors,
              ErrorHandler& errors);
