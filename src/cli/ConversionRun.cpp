// The conversion of one RAW+JPEG pair into a DNG file.
#include <optional>

#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "cli/InputDiscovery.h"
#include "cli/ProgramPaths.h"
#include "core/M8Geometry.h"
#include "dng/DngBuilder.h"
#include "input/ImageRecord.h"
#include "input/JpgExifReader.h"
#include "input/RawImageReader.h"
#include "io/FileNames.h"
#include "io/FileSystem.h"
#include "sensor/LevelCalibration.h"

namespace {

// A database file that is there but could not be loaded must not be replaced
// by a calibration that knows only one camera.
bool databaseFilePresent(const SensorDatabase& sensors) { return io::exists(sensors.file()); }

// Reads the JPG's EXIF and the RAW image (with the dark frame when useBia).
MaybeFailure readPair(Console& console, const RunConfig& cfg, bool useBia, ImageRecord& record) {
    // The JPG first: a missing or damaged JPG is reported even when the RAW file is missing too.
    console.step(cfg.verbose, "Reading " + record.jpgName + "...");
    if (auto failure = readJpgExif(record.folder, record.jpgName, record.exif)) return failure;
    console.step(cfg.verbose, "Done!\n");
    console.step(cfg.verbose, "Reading " + record.rawName + "...");
    if (auto failure = readRawImage(record.folder, record.rawName, useBia ? record.biaName : "", record.image))
        return failure;
    console.step(cfg.verbose, "Done!\n");
    return std::nullopt;
}

// New dark field values (-sd) measured on the image, kept in values and
// saved. A frame that is not dark leaves values and the file as they were.
SensorBlockResult createDarkField(const RunConfig& cfg, const SensorImage& image, const std::string& rawName,
                                  CameraCorrections& values, const SensorDatabase& sensors, Console& console) {
    if (cfg.fileList.size() != 1) {
        console.error(ErrorCode::TooManyImages);
        return {ErrorCode::TooManyImages, true};
    }
    if (!isDarkFrame(image.view)) {
        console.error(ErrorCode::NotDarkFrame, rawName);
        return {ErrorCode::NotDarkFrame, false};
    }
    console.printf("Calculating new sensor level correction values for Camera %d from image %s.\n",
                   static_cast<int>(image.camera), rawName.c_str());
    values.levelCorrection = measureColumnLevels(image.view);
    // The values are the point of a calibration run: a save that failed (the
    // old file then stays as it was) must not pass for a saved one. The
    // user's folder is made on the first calibration that goes there.
    if (!createFolderFor(sensors.file()) || !sensors.save()) {
        console.error(ErrorCode::SensorDbWriteFailed);
        return {ErrorCode::SensorDbWriteFailed, false};
    }
    return {};
}

}  // namespace

// Pixel line, new dark field values (-sd) and the dark field fix, in this
// order, so that the values computed from an image are measured after its
// pixel line is repaired and are then applied to the same image.
SensorBlockResult runSensorBlock(const RunConfig& cfg, const SensorImage& image, const std::string& rawName,
                                 bool darkFieldFix, SensorDatabase& sensors, Console& console) {
    const bool loaded = sensors.loadOnce();
    if (!loaded && (!cfg.darkFieldCreate || databaseFilePresent(sensors))) {
        console.error(ErrorCode::SensorDbMissing);
        // With -s this is a warning; with -sd the calibration asked for was not made.
        if (cfg.darkFieldCreate) return {ErrorCode::SensorDbMissing, false};
        return {};
    }
    DarkFieldFix darkField(Dither::seedFor(image.camera, io::baseNameOf(rawName)), cfg.write.threadCount);
    CameraCorrections& values = sensors.cameras[static_cast<int>(image.camera)];
    runPixelLineStep(console, cfg, image.view, values.lines, image.camera);
    SensorBlockResult result;
    if (cfg.darkFieldCreate) {
        result = createDarkField(cfg, image, rawName, values, sensors, console);
        if (result.endsRun) return result;
    }
    if (darkFieldFix) (void)runDarkFieldStep(console, cfg, darkField, image.view, values.levelCorrection, image.iso,
                                             image.camera);
    return result;
}

ImageResult runConversion(const RunConfig& cfg, const std::string& fileName, const LensDatabase& lenses,
                          SensorDatabase& sensors, Console& console) {
    ImageRecord record = ImageRecord::paired(cfg.inputDir, fileName);
    // A dark frame (with -b) already removes the dark field and the black
    // level. One that is there but cannot be read is the image's error.
    const bool useBia = cfg.blackLevelSet && io::exists(cfg.inputDir + record.biaName);

    if (const auto failure = readPair(console, cfg, useBia, record)) {
        console.error(*failure);
        return ImageResult::failed(failure->code);
    }

    SensorBlockResult sensor;
    if (cfg.sensorFix) {
        const SensorImage image{record.image.view(), record.exif.serialNumber, record.exif.isoSpeedRatings};
        sensor = runSensorBlock(cfg, image, record.rawName, cfg.sensorFix && !useBia, sensors, console);
        if (sensor.endsRun) return ImageResult::endsRun(*sensor.failure);
    }

    const LensChoice lens =
        runLensChoice(console, cfg, lenses, record.exif.lensCode != 0, record.exif.lensCodeBits);

    DngBuildOptions options;
    options.preview = cfg.preview;
    options.altCalibration = cfg.altCalibration;
    options.lens = lens.lens;
    if (cfg.blackLevelSet) {
        options.blackLevel = useBia ? uint16_t(0) : cfg.blackLevel;
        console.step(cfg.verbose, "Calculating blacklevel...Done!\n");
    }
    const DngTree tree = buildDngTree(record, options);

    const RawImage& image = record.image;
    const size_t rawBytes = 2 * size_t(image.width) * size_t(image.height);
    const ImageBlock preview{image.preview.data(), image.preview.size(), m8::kPreviewBytes, false};
    const ImageBlock raw{image.samples.data(), 2 * image.samples.size(), rawBytes, true};
    const std::string dngName = io::baseNameOf(fileName) + ".DNG";
    const bool written = runDngWrite(console, cfg, cfg.outputDir, dngName, tree, preview, raw,
                                     uint32_t(image.width), uint32_t(image.height));
    // The image's first error is the one it failed with.
    if (sensor.failure) return ImageResult::failed(*sensor.failure);
    if (!written) return ImageResult::failed(ErrorCode::DngWriteFailed);
    return ImageResult::converted();
}
