// The repair branch of the per-image loop: a camera DNG read again, given the
// same sensor corrections and lens data as a conversion, and written anew.
// The input is read whole and closed before the output is opened, and the
// writer replaces the target only once the new file is complete, so the
// camera's file is never lost.
#include <utility>

#include "cli/ColourPreviewStep.h"
#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "dng/CameraDngReader.h"
#include "dng/DngRepair.h"
#include "dng/JpegPreviewDirectory.h"
#include "lens/LensCode.h"

namespace {

// The failure line with the file's name, then once more on its own.
void reportFailure(const ImageJob& job, const Failure& failure) {
    job.console.error(failure);
    job.console.error(failure.code);
}

// The sensor corrections of the camera's body on the image's linear values,
// and the codes of the result. The result ends the image when the dark field
// fix needs the ISO value and the file has none (17); it fails without ending
// it when -sd asked for a calibration that a DNG cannot give (18).
//
// The pixel-line fix reads the neighbours of its pixels wherever they are, so
// with it the whole image is made linear first. Otherwise each few rows are
// made linear, corrected and encoded again while they are in the processor's
// cache. A pixel no step changed encodes to its own code, so rows no step
// went through keep their codes without being encoded.
void repairSensor(const ImageJob& job, CameraDng& dng, ImageResult& result) {
    const RunConfig& cfg = job.cfg;
    SensorDatabase& sensors = job.sensors;
    const DatabaseLoad status = sensors.loadOnce();
    if (status != DatabaseLoad::Loaded && !cfg.darkFieldCreate) {
        reportSensorDatabaseMissing(job, status);
        return;
    }
    const uint32_t camera = dng.makerNote.serialNumber;
    const CameraCorrections& values = sensors.correctionsOf(camera);
    const bool wholeImageLinear = pixelLineStepRuns(values.lines);
    // Without the pixel-line fix each row is set just before it is read.
    SampleBuffer linear = wholeImageLinear ? lineariseCodes(dng, cfg.write.threadCount) : SampleBuffer(dng.codes.size());
    const ImageView view = ImageView::of(linear, static_cast<int>(dng.width), static_cast<int>(dng.height));
    const SensorImage image{view, camera, dng.iso.value_or(uint16_t(0)), FrameKind::CameraDng};
    DarkFieldFix darkField(Dither::seedFor(camera, job.entry.baseName()), cfg.write.threadCount);

    runPixelLineStep(job, image, values.lines);
    const auto encodeWhole = [&] {
        if (wholeImageLinear) encodeLinear(linear, dng.table, dng.codes, cfg.write.threadCount);
    };
    if (cfg.darkFieldCreate) {
        job.console.error(ErrorCode::DarkfieldFromDng);
        result.calibrationNotSaved(ErrorCode::DarkfieldFromDng);
    }
    // A camera DNG has no dark frame of its own, so the dark field fix
    // follows the sensor option alone; an earlier repair's marker says the
    // dark field is corrected already.
    if (hasRepairMarker(dng.tree)) {
        encodeWhole();
        return;
    }
    // The fix needs the ISO value: a file with levels to apply and none is damaged.
    if (!dng.iso && !values.levelCorrection.empty()) {
        reportFailure(job, Failure{ErrorCode::DngDamaged, job.entry.name});
        result.end(ErrorCode::DngDamaged);
        return;
    }
    const size_t width = dng.width;
    DarkFieldRowSteps steps;
    if (!wholeImageLinear)
        steps.before = [&](size_t begin, size_t end) { lineariseRange(dng, linear.data(), begin * width, end * width); };
    steps.after = [&](size_t begin, size_t end) {
        encodeRange(linear.data(), dng.table, dng.codes, begin * width, end * width);
    };
    const DarkFieldStepResult done = runDarkFieldStep(job, darkField, image, values.levelCorrection, steps);
    if (done.levelsFound) addRepairMarker(dng.tree);
    if (!done.rowsWorked) encodeWhole();
}

}  // namespace

ImageResult runRepair(const ImageJob& job) {
    job.console.step(job.cfg.verbose, "Reading DNG Image...");
    Expected<CameraDng> read = readCameraDng(job.entry.folder, job.entry.name);
    if (!read) {
        reportFailure(job, read.failure());
        return ImageResult::failed(ImageWork::Repair, read.failure().code);
    }
    CameraDng& dng = *read;
    ImageResult result = prepareRepair(job, dng);
    if (result.ended) return result;

    // Kept until the file is written: the tree refers to its stream.
    std::optional<JpegPreview> colour;
    if (job.cfg.embedJpeg) colour = runRepairPreviewStep(job);
    DngTree tree = treeWithImages(dng);
    if (colour) addJpegPreview(tree, *colour);
    if (!runDngWrite(job, std::move(tree))) {
        job.console.error(ErrorCode::DngWriteFailed);
        result.fail(ErrorCode::DngWriteFailed);
    }
    return result;
}

ImageResult prepareRepair(const ImageJob& job, CameraDng& dng) {
    job.console.step(job.cfg.verbose, "Done\n");

    // Only the sensor corrections change pixels: without them the camera's
    // codes are written as read, with no linear image made for them.
    ImageResult result = ImageResult::repaired();
    if (job.cfg.sensorFix) {
        repairSensor(job, dng, result);
        if (result.ended) return result;
    }

    const uint32_t lensValue = dng.makerNote.lensValue;
    const LensChoice lens = runLensChoice(job, lensValue != 0, lensCodeText(lensValue));
    fixRepairMetadata(dng.tree, dng.makerNote, lens);
    return result;
}
