// The repair branch of the per-image loop: a camera DNG read again, given the
// same sensor corrections and lens data as a conversion, and written anew.
// The input is read whole and closed before the output is opened, and the
// writer replaces the target only once the new file is complete, so the
// camera's file is never lost.
#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "core/M8Geometry.h"
#include "dng/CameraDngReader.h"
#include "dng/DngLayout.h"
#include "dng/DngRepair.h"
#include "lens/LensCode.h"

namespace {

// The sensor corrections of the camera's body on the linear image. Returns
// 17 when the dark field fix needs the ISO value and the file has none.
std::optional<ErrorCode> repairSensor(Console& console, const RunConfig& cfg, CameraDng& dng,
                                      std::vector<uint16_t>& linear, SensorDatabase& sensors) {
    if (!sensors.load() && !cfg.darkFieldCreate) {
        console.error(ErrorCode::SensorDbMissing);
        return std::nullopt;
    }
    const uint32_t camera = dng.makerNote.serialNumber;
    CameraCorrections values;
    if (const auto it = sensors.cameras.find(static_cast<int>(camera)); it != sensors.cameras.end())
        values = it->second;
    const ImageView view = ImageView::of(linear, static_cast<int>(dng.width), static_cast<int>(dng.height));
    DarkFieldFix darkField;

    runPixelLineStep(console, cfg, view, values.lines, camera);
    if (cfg.darkFieldCreate) console.error(ErrorCode::DarkfieldFromDng);
    // A camera DNG has no dark frame of its own, so the dark field fix
    // follows the sensor option alone; an earlier repair's marker says the
    // dark field is corrected already.
    if (hasRepairMarker(dng.tree)) return std::nullopt;
    const DarkFieldOutcome outcome = runDarkFieldStep(console, cfg, darkField, view, values.levelCorrection, dng.iso,
                                                      camera);
    if (outcome == DarkFieldOutcome::NoIso) return ErrorCode::DngDamaged;
    if (outcome == DarkFieldOutcome::Applied) addRepairMarker(dng.tree);
    return std::nullopt;
}

// The failure line with the file's name, then once more on its own.
int reportFailure(Console& console, const Failure& failure) {
    console.error(failure);
    return console.error(failure.code);
}

}  // namespace

int runRepair(const RunConfig& cfg, const std::string& name, const LensDatabase& lenses, SensorDatabase& sensors,
              Console& console) {
    const std::string fileName = name + ".DNG";
    console.step(cfg.verbose, "Reading DNG Image...");
    Expected<CameraDng> read = readCameraDng(cfg.inputDir, fileName);
    if (!read) return reportFailure(console, read.failure());
    CameraDng& dng = *read;
    Expected<DngLayout> layout = prepareRepair(cfg, fileName, dng, lenses, sensors, console);
    if (!layout) return reportFailure(console, layout.failure());

    const ImageBlock preview{dng.preview.data(), dng.preview.size(), m8::kPreviewBytes, false};
    const ImageBlock raw{dng.codes.data(), dng.codes.size(), dng.codes.size(), false};
    if (!runDngWrite(console, cfg, cfg.outputDir, fileName, *layout, preview, raw))
        return console.error(ErrorCode::DngWriteFailed);
    return 0;
}

Expected<DngLayout> prepareRepair(const RunConfig& cfg, const std::string& fileName, CameraDng& dng,
                                  const LensDatabase& lenses, SensorDatabase& sensors, Console& console) {
    std::vector<uint16_t> linear = lineariseCodes(dng);
    console.step(cfg.verbose, "Done\n");

    if (cfg.sensorFix) {
        if (const auto code = repairSensor(console, cfg, dng, linear, sensors)) return Failure{*code, fileName};
    }

    const uint32_t lensValue = dng.makerNote.lensValue;
    const LensChoice lens = runLensChoice(console, cfg, lenses, lensValue != 0, lensCodeText(lensValue));
    fixRepairMetadata(dng.tree, dng.makerNote, lens);

    encodeLinear(linear, dng.table, dng.codes);
    return layOutDng(dng.tree, dng.codes.size());
}
