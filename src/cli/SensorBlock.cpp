// The sensor corrections of one converted RAW image: pixel line, new dark
// field values (-sd) and the dark field fix, in this order, so that the values
// computed from an image are measured after its pixel line is repaired and
// are then applied to the same image.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/ImageRuns.h"
#include "input/ReadInputData.h"
#include "sensor/sensdb.h"
#include "sensor/sensorfixtools.h"

namespace {

// A database file that is there but could not be loaded must not be replaced
// by a calibration that knows only one camera.
bool databaseFilePresent(const sensdb& sensors) {
    std::error_code ec;
    return std::filesystem::exists(sensors.iniFile, ec) || ec;
}

void repairPixelLine(const RunConfig& cfg, ReadInputData* record, uint32_t camera, sensdb& sensors,
                     sensorfixtools& tools) {
    const size_t count = sensors.cameras[static_cast<int>(camera)].lines.size();
    if (count == 0) return;
    if (count % 4 != 0) {
        std::printf("No pixel error correction values available for camera No.%u.\n", camera);
        return;
    }
    if (cfg.verbose) std::printf("Fixing pixel errors...");
    static_cast<void>(tools.fixPixelLine(record, &sensors, cfg.markOnly));
    if (cfg.verbose) std::printf("Done!\n");
}

// Returns 0, or 15 when the run holds more than one image.
int createDarkField(const RunConfig& cfg, ReadInputData* record, uint32_t camera, sensdb& sensors,
                    bool databaseLoaded, ErrorHandler& errors) {
    std::vector<float>& offsets = sensors.cameras[static_cast<int>(camera)].levelCorrection;
    if (databaseLoaded && !offsets.empty()) offsets.clear();
    if (cfg.fileList.size() != 1) return errors.PrintError(err::TooManyImages);
    std::printf("Calculating new sensor level correction values for Camera %d from image %s.RAW.\n",
                static_cast<int>(camera), cfg.fileList.front().c_str());
    static_cast<void>(sensors.CalcSensLevel(record));
    // The values are the point of a calibration run: a save that failed (the
    // old file then stays as it was) must not pass for a saved one.
    if (sensors.WriteSensData() != 0) errors.PrintError(err::SensorDbWriteFailed);
    return 0;
}

void fixDarkField(const RunConfig& cfg, ReadInputData* record, uint32_t camera, sensdb& sensors,
                  sensorfixtools& tools) {
    if (sensors.cameras[static_cast<int>(camera)].levelCorrection.empty()) {
        std::printf("No dark field correction values available for camera No.%u.\n", camera);
        return;
    }
    if (cfg.verbose) std::printf("Fixing sensor dark field...");
    static_cast<void>(tools.fixBlackLevels(record, &sensors, cfg.estimateRows));
    if (cfg.verbose) std::printf("Done!\n");
}

}  // namespace

int runSensorBlock(RunConfig& cfg, ReadInputData* record, uint32_t camera, sensdb& sensors, ErrorHandler& errors) {
    const bool loaded = sensors.LoadSensData() == 0;
    if (!loaded && (!cfg.darkFieldCreate || databaseFilePresent(sensors))) {
        errors.PrintError(err::SensorDbMissing);
        return 0;
    }
    const auto tools = std::make_unique<sensorfixtools>();
    repairPixelLine(cfg, record, camera, sensors, *tools);
    if (cfg.darkFieldCreate) {
        const int status = createDarkField(cfg, record, camera, sensors, loaded, errors);
        if (status != 0) return status;
    }
    if (cfg.darkFieldFix) fixDarkField(cfg, record, camera, sensors, *tools);
    return 0;
}
