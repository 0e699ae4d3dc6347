// The repair branch of the per-image loop: a camera DNG read again, given the
// same sensor corrections and lens data as a conversion, and written anew.
// The input is read whole and closed before the output is opened, and the
// writer replaces the target only once the new file is complete, so the
// camera's file is never lost.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "cli/ColourPreviewStep.h"
#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "dng/CameraDngReader.h"
#include "dng/DngRepair.h"
#include "dng/JpegPreviewDirectory.h"
#include "lens/LensCode.h"
#include "sensor/PixelLineFix.h"

namespace {

// The failure line with the file's name, then once more on its own.
void reportFailure(const ImageJob& job, const Failure& failure) {
    job.console.error(failure);
    job.console.error(failure.code);
}

// The pixels the pixel-line fix wrote, segment by segment, to be put back
// after their rows are made linear again.
struct FixedLines {
    std::vector<PixelLineSegment> segments;
    std::vector<std::vector<uint16_t>> values;  // rows y0..y1 - 1 of each segment

    void putBack(uint16_t* linear, size_t width, size_t begin, size_t end) const {
        for (size_t i = 0; i < segments.size(); ++i) {
            const PixelLineSegment& segment = segments[i];
            const size_t first = std::max(begin, size_t(segment.y0)), last = std::min(end, size_t(segment.y1));
            for (size_t y = first; y < last; ++y) linear[y * width + size_t(segment.x)] = values[i][y - size_t(segment.y0)];
        }
    }
};

// The sensor corrections of the camera's body on the image's linear values,
// and the codes of the result. The result ends the image when the dark field
// fix needs the ISO value and the file has none (17); it fails without ending
// it when -sd asked for a calibration that a DNG cannot give (18).
//
// The linear buffer is not filled in a pass of its own: the pixel-line fix
// reads only the pixels around its segments, which are made linear for it,
// and the dark field fix makes each few rows linear, corrects and encodes
// them again while they are in the processor's cache, with the pixel-line
// fix's pixels put back. A pixel no step changed encodes to its own code, so
// pixels no step went through keep their codes without being encoded.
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
    SampleBuffer linear(dng.codes.size());  // each pixel is set before it is read
    const ImageView view = ImageView::of(linear, static_cast<int>(dng.width), static_cast<int>(dng.height));
    const SensorImage image{view, camera, dng.iso.value_or(uint16_t(0)), FrameKind::CameraDng};
    DarkFieldFix darkField(Dither::seedFor(camera, job.entry.baseName()), cfg.write.threadCount);
    const size_t width = dng.width;
    const int rows = view.usableRows();

    FixedLines fixed;
    if (pixelLineStepRuns(values.lines)) {
        bool vertical = true;
        fixed.segments = pixelLineSegments(view.width, rows, image.kind, values.lines, vertical);
        for (const PixelLineSegment& segment : fixed.segments)
            forEachPixelLineNeighbourhood(segment, view.width, rows, [&](int y, int first, int end) {
                const size_t start = size_t(y) * width;
                lineariseRange(dng, linear.data(), start + size_t(first), start + size_t(end));
            });
    }
    runPixelLineStep(job, image, values.lines);
    for (const PixelLineSegment& segment : fixed.segments) {
        std::vector<uint16_t>& column = fixed.values.emplace_back();
        for (int y = segment.y0; y < segment.y1; ++y) column.push_back(view.row(y)[segment.x]);
    }
    // Only the pixel-line fix's pixels changed.
    const auto encodeFixed = [&] {
        for (const PixelLineSegment& segment : fixed.segments)
            for (int y = segment.y0; y < segment.y1; ++y) {
                const size_t at = size_t(y) * width + size_t(segment.x);
                encodeRange(linear.data(), dng.table, dng.codes, at, at + 1);
            }
    };
    if (cfg.darkFieldCreate) {
        job.console.error(ErrorCode::DarkfieldFromDng);
        result.calibrationNotSaved(ErrorCode::DarkfieldFromDng);
    }
    // A camera DNG has no dark frame of its own, so the dark field fix
    // follows the sensor option alone; an earlier repair's marker says the
    // dark field is corrected already.
    if (hasRepairMarker(dng.tree)) {
        encodeFixed();
        return;
    }
    // The fix needs the ISO value: a file with levels to apply and none is damaged.
    if (!dng.iso && !values.levelCorrection.empty()) {
        reportFailure(job, Failure{ErrorCode::DngDamaged, job.entry.name});
        result.end(ErrorCode::DngDamaged);
        return;
    }
    DarkFieldRowSteps steps;
    steps.before = [&](size_t begin, size_t end) {
        lineariseRange(dng, linear.data(), begin * width, end * width);
        fixed.putBack(linear.data(), width, begin, end);
    };
    steps.after = [&](size_t begin, size_t end) {
        encodeRange(linear.data(), dng.table, dng.codes, begin * width, end * width);
    };
    const DarkFieldStepResult done = runDarkFieldStep(job, darkField, image, values.levelCorrection, steps);
    if (done.levelsFound) addRepairMarker(dng.tree);
    if (!done.rowsWorked) encodeFixed();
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
    if (const auto error = runDngWrite(job, std::move(tree))) {
        job.console.error(*error);
        result.fail(*error);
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
