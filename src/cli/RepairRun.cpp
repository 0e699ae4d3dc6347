// The repair branch of the per-image loop: a camera DNG read again, given the
// same sensor corrections and lens data as a conversion, and written anew.
// The input is read whole and closed before the output is opened, and the
// writer replaces the target only once the new file is complete, so the
// camera's file is never lost.
#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "core/M8Geometry.h"
#include "dng/CameraDngReader.h"
#include "dng/DngRepair.h"
#include "io/FileNames.h"
#include "lens/LensCode.h"

namespace {

// What the sensor corrections of a repair say about the image.
struct RepairSensorResult {
    std::optional<ErrorCode> fatal;    // 17: the dark field fix needs the ISO value and the file has none
    std::optional<ErrorCode> failure;  // 18: -sd asked for a calibration that a DNG cannot give
};

// The sensor corrections of the camera's body on the linear image; name is
// the image's base name.
RepairSensorResult repairSensor(Console& console, const RunConfig& cfg, const std::string& name, CameraDng& dng,
                                SampleBuffer& linear, SensorDatabase& sensors) {
    if (!runSensorDatabaseLoad(console, sensors) && !cfg.darkFieldCreate) {
        console.error(ErrorCode::SensorDbMissing);
        return {};
    }
    const uint32_t camera = dng.makerNote.serialNumber;
    CameraCorrections values;
    if (const auto it = sensors.cameras.find(static_cast<int>(camera)); it != sensors.cameras.end())
        values = it->second;
    const ImageView view = ImageView::of(linear, static_cast<int>(dng.width), static_cast<int>(dng.height));
    DarkFieldFix darkField(Dither::seedFor(camera, name), cfg.write.threadCount);

    runPixelLineStep(console, cfg, view, values.lines, camera);
    RepairSensorResult result;
    if (cfg.darkFieldCreate) {
        console.error(ErrorCode::DarkfieldFromDng);
        result.failure = ErrorCode::DarkfieldFromDng;
    }
    // A camera DNG has no dark frame of its own, so the dark field fix
    // follows the sensor option alone; an earlier repair's marker says the
    // dark field is corrected already.
    if (hasRepairMarker(dng.tree)) return result;
    const DarkFieldOutcome outcome = runDarkFieldStep(console, cfg, darkField, view, values.levelCorrection, dng.iso,
                                                      camera);
    if (outcome == DarkFieldOutcome::NoIso) result.fatal = ErrorCode::DngDamaged;
    if (outcome == DarkFieldOutcome::Applied) addRepairMarker(dng.tree);
    return result;
}

// The failure line with the file's name, then once more on its own.
ImageResult reportFailure(Console& console, const Failure& failure) {
    console.error(failure);
    console.error(failure.code);
    return ImageResult::failed(failure.code);
}

}  // namespace

ImageResult runRepair(const RunConfig& cfg, const std::string& fileName, const LensDatabase& lenses,
                      SensorDatabase& sensors, Console& console) {
    console.step(cfg.verbose, "Reading DNG Image...");
    Expected<CameraDng> read = readCameraDng(cfg.inputDir, fileName);
    if (!read) return reportFailure(console, read.failure());
    CameraDng& dng = *read;
    const RepairPreparation prepared = prepareRepair(cfg, fileName, dng, lenses, sensors, console);
    if (prepared.ended) return *prepared.ended;

    const ImageBlock preview{dng.preview.data(), dng.preview.size(), m8::kPreviewBytes, false};
    const ImageBlock raw{dng.codes.data(), dng.codes.size(), dng.codes.size(), false};
    const std::string dngName = io::baseNameOf(fileName) + ".DNG";
    const bool written =
        runDngWrite(console, cfg, cfg.outputDir, dngName, dng.tree, preview, raw, dng.width, dng.height);
    if (!written) console.error(ErrorCode::DngWriteFailed);
    // The image's first error is the one it failed with.
    if (prepared.failure) return ImageResult::failed(*prepared.failure);
    if (!written) return ImageResult::failed(ErrorCode::DngWriteFailed);
    return ImageResult::repaired();
}

RepairPreparation prepareRepair(const RunConfig& cfg, const std::string& fileName, CameraDng& dng,
                                const LensDatabase& lenses, SensorDatabase& sensors, Console& console) {
    console.step(cfg.verbose, "Done\n");

    // Only the sensor corrections change pixels: without them the camera's
    // codes are written as read, with no linear image made for them.
    RepairPreparation prepared;
    if (cfg.sensorFix) {
        SampleBuffer linear = lineariseCodes(dng);
        const RepairSensorResult sensor = repairSensor(console, cfg, io::baseNameOf(fileName), dng, linear, sensors);
        prepared.failure = sensor.failure;
        if (sensor.fatal) {
            const ImageResult fatal = reportFailure(console, Failure{*sensor.fatal, fileName});
            // The image's first error is the one it failed with.
            prepared.ended = sensor.failure ? ImageResult::failed(*sensor.failure) : fatal;
            return prepared;
        }
        encodeLinear(linear, dng.table, dng.codes);
    }

    const uint32_t lensValue = dng.makerNote.lensValue;
    const LensChoice lens = runLensChoice(console, cfg, lenses, lensValue != 0, lensCodeText(lensValue));
    fixRepairMetadata(dng.tree, dng.makerNote, lens);
    return prepared;
}
