// The repair branch of the per-image loop: a camera DNG read again, given the
// same sensor corrections and lens data as a conversion, and written anew.
// Where no file is replaced and every step that changes the codes works on a
// few rows at a time, they go from the camera's file into the new one a
// block of rows at a time as it is written, fixed as they pass; else they
// are read whole and the input closed before the output is opened. Either way the writer
// replaces the target only once the new file is complete and every code has
// been read, so the camera's file is never lost.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "cli/ColourPreviewStep.h"
#include "cli/FlatFieldStep.h"
#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "dng/CameraDngReader.h"
#include "dng/DngRepair.h"
#include "dng/GainMapOpcodes.h"
#include "lens/ApertureMath.h"
#include "dng/JpegPreviewDirectory.h"
#include "dng/RepairCodes.h"
#include "io/FileIO.h"
#include "io/FileSystem.h"
#include "lens/LensCode.h"
#include "sensor/PixelLineFix.h"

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
// No linear image is made in a pass of its own: the pixel-line fix reads
// only the pixels around its segments, which are made linear for it. The
// dark field fix's standard mode is left in codes, which makes the codes
// while the file is written. The row estimating mode makes each few rows
// linear, corrects and encodes them again while they are in the processor's
// cache. A pixel no step changed encodes to its own code, so pixels no step
// went through keep their codes without being encoded.
//
// Where the codes stream from the camera's file (stream), the pixel line and
// the dark field fix are that stream's block work instead: each block of
// codes is fixed as it is read.
void repairSensor(const ImageJob& job, CameraDng& dng, ImageResult& result, std::optional<CodesInTheMaking>& codes,
                  CameraCodeStream* stream) {
    const RunConfig& cfg = job.cfg;
    SensorDatabase& sensors = job.sensors;
    const DatabaseLoad status = sensors.loadOnce();
    if (status != DatabaseLoad::Loaded && !cfg.darkFieldCreate) {
        reportSensorDatabaseMissing(job, status);
        result.withoutSensorCorrections = true;
        return;
    }
    const uint32_t camera = dng.makerNote.serialNumber;
    const CameraCorrections& values = sensors.correctionsOf(camera);
    // The linear image of the row estimating mode, which sets each pixel
    // before it is read; the other steps leave its pages untouched.
    SampleBuffer linear(dng.codes.size());
    const ImageView view = ImageView::of(linear, static_cast<int>(dng.width), static_cast<int>(dng.height));
    const SensorImage image{view, camera, dng.iso.value_or(uint16_t(0)), FrameKind::CameraDng};
    DarkFieldFix darkField(Dither::seedFor(camera, job.entry.baseName()), cfg.write.scheduler);
    const size_t width = dng.width;
    const int rows = stream != nullptr ? static_cast<int>(dng.height) : view.usableRows();

    FixedLines fixed;
    std::vector<PixelLineSegment> segments;
    runPixelLineStep(job, camera, values.lines, [&] {
        bool vertical = true;
        segments = pixelLineSegments(view.width, rows, image.kind, values.lines, vertical);
        if (stream == nullptr) fixed = fixPixelLines(dng, segments, rows, cfg.markOnly);
    });
    const auto fixAsTheyPass = [&](std::optional<DitheredDrops> drops) {
        if (!segments.empty() || drops)
            stream->setBlockWork(CodesAsTheyPass(dng, segments, cfg.markOnly, std::move(drops), darkField.seed(),
                                                 cfg.write.scheduler));
    };
    // Only the pixel-line fix's pixels changed.
    const auto encodeFixed = [&] {
        if (stream != nullptr)
            fixAsTheyPass(std::nullopt);
        else
            encodeFixedLines(dng, fixed, size_t(rows));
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
    DarkFieldStepResult done;
    if (!cfg.estimateRows) {
        done = runDarkFieldStep(job, camera, values.levelCorrection, [&] {
            std::optional<DitheredDrops> drops =
                darkField.rowDrops(image.kind, values.levelCorrection, image.iso, view.width);
            if (!drops || rows == 0) return false;
            if (stream != nullptr) {
                fixAsTheyPass(std::move(drops));
                return true;
            }
            codes.emplace(dng, std::move(*drops), darkField.seed(), std::move(fixed), size_t(rows),
                          cfg.write.scheduler);
            return true;
        });
    } else {
        // The row estimating mode's linear rows, with the pixel-line fix's pixels.
        DarkFieldRowSteps steps;
        steps.before = [&](size_t begin, size_t end) {
            lineariseWithFixedLines(dng, fixed, linear.data(), begin, end);
        };
        steps.after = [&](size_t begin, size_t end) {
            encodeRange(linear.data(), dng.table, dng.codes, begin * width, end * width);
        };
        done = runDarkFieldStep(job, darkField, image, values.levelCorrection, steps);
    }
    if (done.levelsFound) addRepairMarker(dng.tree);
    if (!done.rowsWorked) encodeFixed();
}

// The flat field's steps of a repair: the calibration (-fd) on the camera's
// linear values, then the entry whose gain maps go into the DNG. A camera
// DNG's 8-bit codes cannot take the gains without a loss that the lift
// itself would show (a step between two codes is more than 1% of the
// value), so -fb writes the maps too.
std::optional<FlatFieldGrid> runRepairFlatField(const ImageJob& job, const CameraDng& dng, ImageResult& result) {
    const RunConfig& cfg = job.cfg;
    const CameraMakerNote& note = dng.makerNote;
    const FlatFieldShot shot = flatFieldShot(job, note.serialNumber, (note.lensValue >> 2) & 0x3F,
                                             lensCodeText(note.lensValue),
                                             fNumberEstimate(note.mn0311.numerator, note.mn0312.numerator));
    std::optional<FlatFieldGrid> grid;
    if (cfg.flatFieldCreate) {
        SampleBuffer linear(dng.codes.size());
        lineariseRange(dng, linear.data(), 0, dng.codes.size());
        const ImageView view = ImageView::of(linear, static_cast<int>(dng.width), static_cast<int>(dng.height));
        grid = runFlatFieldCalibration(job, shot, FlatFieldImage{view, FrameKind::CameraDng, 0, 16383}, result);
    }
    if (result.ended || !(cfg.flatFieldApply || cfg.flatFieldBake)) return std::nullopt;
    if (!grid) grid = runFlatFieldChoice(job, shot);
    if (grid && cfg.flatFieldBake)
        job.console.printf("The 8-bit codes of a camera DNG cannot take a flat field without loss; it goes into "
                           "the DNG as gain maps.\n");
    return grid;
}

// The repair between reading and writing, as prepareRepair, with the dark
// field fix's codes still being made in codes and the flat field for the
// DNG's gain maps in flat.
ImageResult prepareRepairWhileWriting(const ImageJob& job, CameraDng& dng, std::optional<CodesInTheMaking>& codes,
                                      std::optional<FlatFieldGrid>& flat, CameraCodeStream* stream) {
    job.console.step(job.cfg.verbose, "Done\n");

    // Only the sensor corrections change pixels: without them the camera's
    // codes are written as read, with no linear image made for them.
    ImageResult result = ImageResult::repaired();
    if (job.cfg.sensorFix) {
        repairSensor(job, dng, result, codes, stream);
        if (result.ended) return result;
    }

    const uint32_t lensValue = dng.makerNote.lensValue;
    const LensChoice lens = runLensChoice(job, lensValue != 0, lensCodeText(lensValue));
    fixRepairMetadata(dng.tree, dng.makerNote, lens);
    if ((job.cfg.flatFieldCreate || job.cfg.flatFieldApply || job.cfg.flatFieldBake) && job.flats != nullptr)
        flat = runRepairFlatField(job, dng, result);
    return result;
}

// Whether the codes may stay in the camera's file while the new one is
// written, read from it as they are written: not where a step reads them all
// first (-fd, and the sensor corrections that do not work on a few rows at a
// time), nor where the new file replaces one, which may be the camera's file
// itself by another spelling. The camera's file is then closed before the
// new one takes its name, as a system that keeps an open file from being
// replaced needs.
bool codesStreamed(const ImageJob& job, const CameraDng& dng) {
    return !job.cfg.flatFieldCreate &&
           sensorStepsWorkOnRows(job, dng.makerNote.serialNumber, FrameKind::CameraDng, int(dng.width),
                                 int(dng.height)) &&
           io::fileKind(job.dngPath()) == io::FileKind::Missing;
}

}  // namespace

ImageResult runRepair(const ImageJob& job) {
    // The colour preview is made while the camera DNG is read and repaired.
    std::optional<ColourPreviewMaking> making;
    std::optional<std::string> jpgName;
    if (job.cfg.embedJpeg) {
        jpgName = repairPreviewJpg(job);
        if (jpgName) making.emplace(job.cfg.write.scheduler, job.entry.folder + *jpgName);
    }
    job.console.step(job.cfg.verbose, "Reading DNG Image...");
    io::InputFile file;
    Expected<CameraDng> read = file.open(job.entry.folder + job.entry.name)
                                   ? readCameraDngLeavingCodes(file, job.entry.name)
                                   : Expected<CameraDng>(Failure{ErrorCode::DngDamaged, job.entry.name});
    if (read && !codesStreamed(job, *read))
        if (MaybeFailure failure = readCodesWhole(file, *read, job.entry.name, job.cfg.write.scheduler)) read = std::move(*failure);
    if (!read) {
        reportFailure(job, read.failure());
        return ImageResult::failed(ImageWork::Repair, read.failure().code);
    }
    CameraDng& dng = *read;
    std::optional<CameraCodeStream> stream;
    if (dng.codesInFile)
        stream.emplace(file, dng, job.entry.name, job.cfg.write.scheduler);
    else
        file.close();
    // After dng: no band is being made when dng goes. The write asks for
    // every code before it writes the last rows.
    std::optional<CodesInTheMaking> codes;
    std::optional<FlatFieldGrid> flat;
    ImageResult result = prepareRepairWhileWriting(job, dng, codes, flat, stream ? &*stream : nullptr);
    if (result.ended) return result;

    // Kept until the file is written: the tree refers to its stream.
    std::optional<JpegPreview> colour;
    if (job.cfg.embedJpeg) colour = runRepairPreviewStep(job, jpgName, making ? &*making : nullptr);
    DngTree tree = stream ? treeWithStreamedCodes(dng, *stream) : treeWithImages(dng);
    if (colour) addRepairPreview(tree, *colour);
    if (flat) addFlatFieldOpcodes(tree, *flat, FrameKind::CameraDng);
    if (codes && !tree.subIfds.empty())
        if (auto* strip = std::get_if<StripData>(&tree.subIfds.front().data))
            strip->prepare = [&codes](size_t begin, size_t end) { codes->prepare(begin, end); };
    // The write prints its own error line, with the DNG's name and the
    // system's reason: one line, as for every image.
    runDngWrite(job, std::move(tree), result);
    return result;
}

ImageResult prepareRepair(const ImageJob& job, CameraDng& dng) {
    std::optional<CodesInTheMaking> codes;
    std::optional<FlatFieldGrid> flat;
    const ImageResult result = prepareRepairWhileWriting(job, dng, codes, flat, nullptr);
    if (codes) codes->finish();
    return result;
}
