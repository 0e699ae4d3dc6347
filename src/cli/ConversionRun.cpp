// The conversion of one RAW+JPEG pair into a DNG file.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cli/ColourPreviewStep.h"
#include "cli/FlatFieldStep.h"
#include "cli/ImageRuns.h"
#include "cli/InputDiscovery.h"
#include "cli/ProgramPaths.h"
#include "core/M8Geometry.h"
#include "dng/DngBuilder.h"
#include "dng/GainMapOpcodes.h"
#include "input/ImageRecord.h"
#include "input/JpgExifReader.h"
#include "input/RawImageReader.h"
#include "io/FileSystem.h"
#include "lens/ApertureMath.h"
#include "sensor/IsoGain.h"
#include "sensor/LevelCalibration.h"
#include "sensor/PixelLineFix.h"

namespace {

// The flat field's measurement (-fd) and its baking (-fb) work on the rows
// as they pass into the DNG, but a grid measured for -f or -fb on the same
// image is known only once every row was seen, and a calibration that
// writes no DNG has no rows passing.
bool flatFieldNeedsWholeImage(const ImageJob& job) {
    const RunConfig& cfg = job.cfg;
    return cfg.flatFieldCreate && (cfg.flatFieldApply || cfg.flatFieldBake || job.keepsDng);
}

// A database file that is there but could not be loaded must not be replaced
// by a calibration that knows only one camera.
bool databaseFilePresent(const SensorDatabase& sensors) { return io::exists(sensors.file()); }

// Reads the JPG's EXIF and the RAW image (with the dark frame when useBia).
// An image that is not compressed and whose sensor corrections, if any, work
// on a few rows at a time is not held in memory: its rows go from the RAW
// file into the DNG a block at a time as it is written, which costs no more
// than copying the file.
MaybeFailure readPair(const ImageJob& job, bool useBia, ImageRecord& record) {
    Console& console = job.console;
    const bool verbose = job.cfg.verbose;
    // The JPG first: a missing or damaged JPG is reported even when the RAW file is missing too.
    console.step(verbose, "Reading " + record.jpgName + "...");
    if (auto failure = readJpgExif(record.folder, record.jpgName, record.exif)) return failure;
    console.step(verbose, "Done!\n");
    console.step(verbose, "Reading " + record.rawName + "...");
    const std::string biaName = useBia ? record.biaName : std::string();
    // The colour preview made meanwhile on other threads is hidden by the
    // reading of the whole image.
    const bool holdWhole = job.cfg.write.compress || flatFieldNeedsWholeImage(job) ||
                           colourPreviewOverlapsReading(job) || !sensorStepsWorkOnRows(job, record.exif.serialNumber, FrameKind::RawFrame,
                                                                        m8::kRawWidth, m8::kRawHeight);
    // The grey preview is sampled only for -p, the one DNG that holds it.
    RawGeometry geometry = kM8RawGeometry;
    if (!job.cfg.preview) geometry.previewWidth = geometry.previewHeight = 0;
    if (auto failure = holdWhole
                           ? readRawImage(record.folder, record.rawName, biaName, record.image, geometry)
                           : RawImageStream::open(record.folder, record.rawName, biaName, record.image, geometry))
        return failure;
    console.step(verbose, "Done!\n");
    return std::nullopt;
}

// New dark field values (-sd) measured on the image, kept in values and
// saved. A frame that is not dark leaves values and the file as they were.
void createDarkField(const ImageJob& job, const SensorImage& image, CameraCorrections& values,
                     ImageResult& result) {
    Console& console = job.console;
    if (job.cfg.images.size() != 1) {
        console.error(ErrorCode::TooManyImages);
        // What to give instead, with the run's first image as the example.
        console.printf("-sd measures one dark frame: name that one image (-i %s%s).\n",
                       job.entry.folder.c_str(), job.entry.baseName().c_str());
        result.endRun(ErrorCode::TooManyImages);
        return;
    }
    if (!isDarkFrame(image.view)) {
        console.error(ErrorCode::NotDarkFrame, job.entry.name);
        result.calibrationNotSaved(ErrorCode::NotDarkFrame);
        return;
    }
    console.printf("Calculating new sensor level correction values for Camera %d from image %s.\n",
                   static_cast<int>(image.camera), job.entry.name.c_str());
    values.levelCorrection = measureColumnLevels(image.view);
    // The values are the point of a calibration run: a save that failed (the
    // old file then stays as it was) must not pass for a saved one. Runs
    // that calibrate other cameras at the same time keep their values; one
    // that holds the database's lock is waited for, and the user told so.
    const int camera = static_cast<int>(image.camera);
    const db::SaveResult saved =
        job.sensors.saveLevels(camera, values.levelCorrection, lockWaitLine(console));
    if (!saved) {
        // Which file and why: the user can mend a folder's rights, remove a
        // lock or free space only when both are named.
        console.error(ErrorCode::SensorDbWriteFailed, "",
                      saved.file.empty() ? saved.reason : saved.file + ": " + saved.reason);
        result.calibrationNotSaved(ErrorCode::SensorDbWriteFailed);
        return;
    }
    console.printf("Sensor database saved to %s.\n", job.sensors.saveFile().c_str());
    result.calibrationSaved();
}

// The worker's image buffer, lent to an image's record for its run and
// given back with its room when the run ends.
class LentImageBuffer {
public:
    LentImageBuffer(SampleBuffer* owner, SampleBuffer& borrower) : owner_(owner), borrower_(borrower) {
        if (owner_ != nullptr) borrower_.swap(*owner_);
    }
    ~LentImageBuffer() {
        if (owner_ != nullptr) owner_->swap(borrower_);
    }
    LentImageBuffer(const LentImageBuffer&) = delete;
    LentImageBuffer& operator=(const LentImageBuffer&) = delete;

private:
    SampleBuffer* owner_;
    SampleBuffer& borrower_;
};

}  // namespace

bool sensorStepsWorkOnRows(const ImageJob& job, uint32_t camera, FrameKind kind, int width, int rows) {
    const RunConfig& cfg = job.cfg;
    if (!cfg.sensorFix) return true;
    if (cfg.darkFieldCreate || cfg.estimateRows) return false;
    // Without a database nothing is corrected.
    if (job.sensors.loadOnce() != DatabaseLoad::Loaded) return true;
    const std::vector<uint16_t>& lines = job.sensors.correctionsOf(camera).lines;
    if (!pixelLineStepRuns(lines)) return true;
    bool vertical = true;
    return segmentsIndependent(pixelLineSegments(width, rows, kind, lines, vertical));
}

namespace {

// The pixel line and the dark field fix of a streamed image, on each block
// of its rows: the pixel line first, then the dark field, as on the whole
// image.
struct StreamedSensorSteps {
    std::vector<PixelLineSegment> segments;
    bool markOnly = false;
    std::optional<DitheredDrops> darkField;
    uint64_t seed = 0;
    int imageRows = 0;
    std::vector<uint16_t> draws;  // the dither's, kept from block to block

    void operator()(const ImageView& band, int top, int first, int end) {
        fixPixelLineSegmentRows(band, top, imageRows, segments, first, end, markOnly);
        if (!darkField) return;
        for (int y = first; y < end; ++y) darkField->subtractFromRow(seed, size_t(y), draws, band.row(y - top));
    }
};

// The corrections of runSensorBlock as the stream's row work.
void streamSensorSteps(const ImageJob& job, const SensorImage& image, const CameraCorrections& values,
                       const DarkFieldFix& fix, bool darkFieldFix, RawImageStream& stream) {
    StreamedSensorSteps steps;
    steps.markOnly = job.cfg.markOnly;
    steps.seed = fix.seed();
    steps.imageRows = stream.height();
    runPixelLineStep(job, image.camera, values.lines, [&] {
        bool vertical = true;
        steps.segments = pixelLineSegments(stream.width(), stream.height(), image.kind, values.lines, vertical);
    });
    if (darkFieldFix)
        (void)runDarkFieldStep(job, image.camera, values.levelCorrection, [&] {
            steps.darkField = fix.rowDrops(image.kind, values.levelCorrection, image.iso, stream.width());
            return steps.darkField.has_value();
        });
    if (!steps.segments.empty() || steps.darkField) stream.setRowWork(std::move(steps));
}

}  // namespace

// Pixel line, new dark field values (-sd) and the dark field fix, in this
// order, so that the values computed from an image are measured after its
// pixel line is repaired and are then applied to the same image.
ImageResult runSensorBlock(const ImageJob& job, const SensorImage& image, bool darkFieldFix,
                           RawImageStream* stream) {
    const RunConfig& cfg = job.cfg;
    SensorDatabase& sensors = job.sensors;
    ImageResult result = ImageResult::converted();
    DatabaseLoad status = sensors.loadOnce();
    // A calibration that found no database may meet one that another
    // calibration has just made: that file is read before it is judged.
    if (status != DatabaseLoad::Loaded && cfg.darkFieldCreate && databaseFilePresent(sensors))
        status = sensors.load();
    if (status != DatabaseLoad::Loaded && (!cfg.darkFieldCreate || databaseFilePresent(sensors))) {
        reportSensorDatabaseMissing(job, status);
        result.withoutSensorCorrections = true;
        // With -s this is a warning; with -sd the calibration asked for was not made.
        if (cfg.darkFieldCreate) result.calibrationNotSaved(ErrorCode::SensorDbMissing);
        return result;
    }
    DarkFieldFix darkField(Dither::seedFor(image.camera, job.entry.baseName()), cfg.write.scheduler);
    CameraCorrections& values = sensors.correctionsOf(image.camera);
    if (stream != nullptr) {
        streamSensorSteps(job, image, values, darkField, darkFieldFix, *stream);
        return result;
    }
    runPixelLineStep(job, image, values.lines);
    if (cfg.darkFieldCreate) {
        createDarkField(job, image, values, result);
        if (result.ended) return result;
    }
    if (darkFieldFix) (void)runDarkFieldStep(job, darkField, image, values.levelCorrection);
    return result;
}

namespace {

// What the flat field's steps leave for the DNG: the grid that -f writes
// as gain maps, and a measurement (-fd) made as the streamed rows are
// written, which is judged and saved once they all were.
struct FlatFieldPlan {
    std::optional<FlatFieldGrid> gainMaps;
    std::shared_ptr<FlatFieldMeter> meter;
    FlatFieldShot shot;
};

// A grid baked into the rows of a streamed image as they pass, after its
// sensor corrections.
struct StreamedBake {
    FlatFieldGrid grid;
    std::optional<FlatFieldBake> bake;
    FlatFieldBake::Scratch scratch;
};

// The flat field's steps after the sensor corrections: the calibration
// (-fd), then the entry to use, which -fb bakes into the samples (after the
// pixel line and the dark field, so that they are lifted as the scene is)
// and -f returns for the DNG's gain maps. A streamed image gets both as
// work on its rows.
FlatFieldPlan runFlatFieldSteps(const ImageJob& job, ImageRecord& record, bool useBia, ImageResult& result) {
    const RunConfig& cfg = job.cfg;
    const ExifRecord& exif = record.exif;
    FlatFieldPlan plan;
    plan.shot = flatFieldShot(job, exif.serialNumber, exif.lensCode, exif.lensCodeBits,
                              fNumberEstimate(static_cast<int32_t>(exif.mn0311.numerator),
                                              static_cast<int32_t>(exif.mn0312.numerator)));
    // The black level the DNG gives, from which the readers lift the samples.
    const auto black = static_cast<uint16_t>(cfg.blackLevelSet && !useBia
                                                 ? uint32_t(cfg.blackLevel) * uint32_t(isoGainFactor(exif.isoSpeedRatings))
                                                 : 0u);
    constexpr uint16_t kWhite = 16383;
    RawImageStream* stream = record.image.stream.get();
    const FlatFieldImage image{record.image.view(), FrameKind::RawFrame, double(black), double(kWhite)};
    std::optional<FlatFieldGrid> grid;
    if (cfg.flatFieldCreate && stream != nullptr) {
        if (flatFieldCalibrationMayRun(job, plan.shot, result)) {
            plan.meter = std::make_shared<FlatFieldMeter>(FrameKind::RawFrame, stream->width(), stream->height(),
                                                          double(black), double(kWhite));
            stream->addRowWork([meter = plan.meter](const ImageView& band, int top, int first, int end) {
                meter->addRows(band, top, first, end);
            });
        }
        return plan;
    }
    if (cfg.flatFieldCreate) grid = runFlatFieldCalibration(job, plan.shot, image, result);
    if (result.ended || job.keepsDng || !(cfg.flatFieldApply || cfg.flatFieldBake)) return plan;
    if (!grid) grid = runFlatFieldChoice(job, plan.shot);
    if (grid && cfg.flatFieldBake) {
        const uint64_t seed = Dither::seedFor(exif.serialNumber, job.entry.baseName());
        job.console.step(cfg.verbose, "Baking flat field...");
        if (stream != nullptr) {
            auto baked = std::make_shared<StreamedBake>();
            baked->grid = std::move(*grid);
            baked->bake.emplace(baked->grid, FrameKind::RawFrame, stream->width(), stream->height(), black, kWhite,
                                seed);
            stream->addRowWork([baked](const ImageView& band, int top, int first, int end) {
                for (int y = first; y < end; ++y) baked->bake->bakeRow(y, band.row(y - top), baked->scratch);
            });
        } else {
            applyFlatField(image.view, *grid, image.kind, black, kWhite, seed, cfg.write.scheduler);
        }
        job.console.step(cfg.verbose, "Done!\n");
        return plan;
    }
    plan.gainMaps = std::move(grid);
    return plan;
}

// A streamed image's measurement, once its DNG is written: judged and
// saved with the lines of a calibration. A write that did not pass every
// row (it failed, its error printed; the run was stopped) measured nothing.
void finishStreamedCalibration(const ImageJob& job, const FlatFieldPlan& plan, ImageResult& result) {
    if (!plan.meter || !plan.meter->complete()) return;
    job.console.step(job.cfg.verbose, "Measuring flat field...");
    FlatFieldMeasurement measured = plan.meter->result();
    job.console.step(job.cfg.verbose, "Done!\n");
    (void)saveFlatFieldCalibration(job, plan.shot, std::move(measured), result);
}

}  // namespace

ImageResult runConversion(const ImageJob& job) {
    const RunConfig& cfg = job.cfg;
    ImageRecord record = ImageRecord::paired(job.entry.folder, job.entry.name);
    // A dark frame (with -b) already removes the dark field and the black
    // level. One that is there but cannot be read is the image's error.
    const bool useBia = cfg.blackLevelSet && io::exists(record.folder + record.biaName);
    const LentImageBuffer lent(job.buffers != nullptr ? &job.buffers->image : nullptr, record.image.samples);
    // The colour preview is made while the pair is read.
    std::optional<ColourPreviewMaking> making;
    if (cfg.embedJpeg) making.emplace(cfg.write.scheduler, record.folder + record.jpgName);

    if (const auto failure = readPair(job, useBia, record)) {
        job.console.error(*failure);
        return ImageResult::failed(ImageWork::Conversion, failure->code);
    }

    ImageResult result = ImageResult::converted();
    if (cfg.sensorFix) {
        const SensorImage image{record.image.view(), record.exif.serialNumber, record.exif.isoSpeedRatings,
                                FrameKind::RawFrame};
        result = runSensorBlock(job, image, !useBia && !job.keepsDng, record.image.stream.get());
        if (result.ended) return result;
    }
    FlatFieldPlan flatField;
    if ((cfg.flatFieldCreate || cfg.flatFieldApply || cfg.flatFieldBake) && job.flats != nullptr) {
        flatField = runFlatFieldSteps(job, record, useBia, result);
        if (result.ended) return result;
    }
    // The DNG exists and -r was not given: this run was only the calibration.
    if (job.keepsDng) {
        result.work = ImageWork::Skip;
        return result;
    }

    const LensChoice lens = runLensChoice(job, record.exif.lensCode != 0, record.exif.lensCodeBits);

    DngBuildOptions options;
    options.preview = cfg.preview;
    options.altCalibration = cfg.altCalibration;
    options.lens = lens.lens;
    if (cfg.blackLevelSet) {
        options.blackLevel = useBia ? uint16_t(0) : cfg.blackLevel;
        job.console.step(cfg.verbose, "Calculating blacklevel...Done!\n");
    }
    // Kept until the file is written: the tree refers to its stream.
    std::optional<JpegPreview> colour;
    if (making) colour = runColourPreviewStep(job, record.jpgName, *making);
    if (colour) options.colourPreview = &*colour;
    DngTree tree = buildDngTree(record, options);
    if (flatField.gainMaps) addFlatFieldOpcodes(tree, *flatField.gainMaps, FrameKind::RawFrame);
    runDngWrite(job, std::move(tree), result);
    finishStreamedCalibration(job, flatField, result);
    return result;
}
