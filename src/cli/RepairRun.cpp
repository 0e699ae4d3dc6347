// The repair branch of the per-image loop: a camera DNG read again, given the
// same sensor corrections and lens data as a conversion, and written anew.
// The input is read whole and closed before the output is opened, and the
// writer replaces the target only once the new file is complete, so the
// camera's file is never lost.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "cli/ColourPreviewStep.h"
#include "cli/ImageRuns.h"
#include "cli/ImageSteps.h"
#include "core/ParallelBands.h"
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

// The pixels the pixel-line fix wrote, with the codes the camera gave them:
// the dark field fix lowers their linear values, which are no camera codes'
// values any more.
struct FixedLines {
    struct Pixel {
        uint16_t value;
        uint8_t cameraCode;
    };
    std::vector<PixelLineSegment> segments;  // as they lie in the image
    std::vector<std::vector<Pixel>> pixels;  // rows y0..y1 - 1 of each segment

    // Calls put(y, x, pixel) for each fixed pixel of rows begin..end.
    template <typename Put>
    void forEachIn(size_t begin, size_t end, const Put& put) const {
        for (size_t i = 0; i < segments.size(); ++i) {
            const PixelLineSegment& segment = segments[i];
            const size_t first = std::max(begin, size_t(segment.y0)), last = std::min(end, size_t(segment.y1));
            for (size_t y = first; y < last; ++y) put(y, size_t(segment.x), pixels[i][y - size_t(segment.y0)]);
        }
    }
};

// Where each column of a width-column image that the pixel-line fix reads or
// writes (each segment's column and two on either side) lies in an image of
// those columns only, -1 for the others; and that image's width. Neighbouring
// columns stay side by side, and every column keeps the parity of its index,
// which says its colour, so a column between two groups may be left empty.
struct NearColumns {
    std::vector<int> position;
    int width = 0;

    NearColumns(const std::vector<PixelLineSegment>& segments, int imageWidth)
        : position(static_cast<size_t>(imageWidth), -1) {
        for (const PixelLineSegment& segment : segments)
            for (int x = std::max(0, segment.x - 2); x < std::min(imageWidth, segment.x + 3); ++x)
                position[size_t(x)] = 0;
        for (int x = 0; x < imageWidth; ++x) {
            if (position[size_t(x)] < 0) continue;
            if ((width & 1) != (x & 1)) ++width;
            position[size_t(x)] = width++;
        }
    }
};

// The pixel-line fix on the linear values of only the columns it reads and
// writes, in an image of their own (NearColumns): a repair reads nothing
// beyond them, a column kept there lies at that image's border exactly when
// it does in the DNG's image, and keeps its colour, so the repair gives the
// same values as on the whole image without a whole linear image, whose rows
// would each be touched for a vertical segment.
FixedLines fixPixelLines(const CameraDng& dng, const std::vector<PixelLineSegment>& segments, int rows,
                         bool markOnly) {
    const int width = static_cast<int>(dng.width);
    const NearColumns columns(segments, width);
    const auto columnIn = [&](int x) { return columns.position[size_t(x)]; };
    const auto codeAt = [&](int y, int x) { return dng.codes[size_t(y) * dng.width + size_t(x)]; };

    SampleBuffer linear(size_t(columns.width) * size_t(rows));  // each pixel is set before it is read
    const ImageView near = ImageView::of(linear, columns.width, rows);
    std::vector<PixelLineSegment> inNear;
    for (const PixelLineSegment& segment : segments) {
        inNear.push_back({columnIn(segment.x), segment.y0, segment.y1});
        forEachPixelLineNeighbourhood(segment, width, rows, [&](int y, int first, int end) {
            for (int x = first; x < end; ++x) near.row(y)[columnIn(x)] = dng.table[codeAt(y, x)];
        });
    }
    fixPixelLineSegments(near, inNear, markOnly);

    FixedLines fixed{segments, {}};
    for (size_t i = 0; i < segments.size(); ++i) {
        std::vector<FixedLines::Pixel>& column = fixed.pixels.emplace_back();
        for (int y = segments[i].y0; y < segments[i].y1; ++y)
            column.push_back({near.row(y)[inNear[i].x], codeAt(y, segments[i].x)});
    }
    return fixed;
}

// The dark field fix's standard mode on the codes of a camera DNG, made
// while the file is written: the image's threads make the rows in bands
// ahead of the writer, which makes any band no thread has taken yet just
// before it writes it (BandsAhead), so that the fix neither waits for
// threads to begin nor reads the codes from memory a second time. Each
// camera code goes through the table of its pixel's drop (DroppedCodes);
// only the pixel-line fix's pixels, whose values no camera code has, are
// lowered and encoded one by one. Every band is made before the object
// goes.
class CodesInTheMaking {
public:
    CodesInTheMaking(CameraDng& dng, DitheredDrops drops, uint64_t seed, FixedLines fixed, size_t rows,
                     unsigned threadCount)
        : dng_(dng),
          drops_(std::move(drops)),
          dropped_(dng.table, drops_.wholeDrops()),
          seed_(seed),
          fixed_(std::move(fixed)),
          bands_(rows, threadCount, [this](size_t begin, size_t end) { makeRows(begin, end); }) {}

    // Returns once the codes begin..end are made.
    void prepare(size_t, size_t end) { bands_.needRows((end + dng_.width - 1) / dng_.width); }

private:
    void makeRows(size_t begin, size_t end) const {
        std::vector<uint16_t> draws;
        std::vector<uint8_t> roundUps(drops_.width());
        for (size_t y = begin; y < end; ++y) {
            uint8_t* row = dng_.codes.data() + y * dng_.width;
            drops_.roundUpsOfRow(seed_, y, draws, roundUps.data());
            dropped_.encodeRow(row, roundUps.data());
            fixed_.forEachIn(y, y + 1, [&](size_t, size_t x, const FixedLines::Pixel& pixel) {
                const uint16_t value = loweredBy(pixel.value, drops_.dropOf(x, roundUps[x]));
                row[x] = codeOfCorrected(value, pixel.cameraCode, dng_.table);
            });
        }
    }

    CameraDng& dng_;
    const DitheredDrops drops_;
    const DroppedCodes dropped_;
    const uint64_t seed_;
    const FixedLines fixed_;
    // Last: its threads use the members above, and it waits for them.
    BandsAhead bands_;
};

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
void repairSensor(const ImageJob& job, CameraDng& dng, ImageResult& result, std::optional<CodesInTheMaking>& codes) {
    const RunConfig& cfg = job.cfg;
    SensorDatabase& sensors = job.sensors;
    const DatabaseLoad status = sensors.loadOnce();
    if (status != DatabaseLoad::Loaded && !cfg.darkFieldCreate) {
        reportSensorDatabaseMissing(job, status);
        return;
    }
    const uint32_t camera = dng.makerNote.serialNumber;
    const CameraCorrections& values = sensors.correctionsOf(camera);
    // The linear image of the row estimating mode, which sets each pixel
    // before it is read; the other steps leave its pages untouched.
    SampleBuffer linear(dng.codes.size());
    const ImageView view = ImageView::of(linear, static_cast<int>(dng.width), static_cast<int>(dng.height));
    const SensorImage image{view, camera, dng.iso.value_or(uint16_t(0)), FrameKind::CameraDng};
    DarkFieldFix darkField(Dither::seedFor(camera, job.entry.baseName()), cfg.write.threadCount);
    const size_t width = dng.width;
    const int rows = view.usableRows();

    FixedLines fixed;
    runPixelLineStep(job, camera, values.lines, [&] {
        bool vertical = true;
        const auto segments = pixelLineSegments(view.width, rows, image.kind, values.lines, vertical);
        fixed = fixPixelLines(dng, segments, rows, cfg.markOnly);
    });
    // Only the pixel-line fix's pixels changed.
    const auto encodeFixed = [&] {
        fixed.forEachIn(0, size_t(rows), [&](size_t y, size_t x, const FixedLines::Pixel& pixel) {
            dng.codes[y * width + x] = codeOfCorrected(pixel.value, pixel.cameraCode, dng.table);
        });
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
            codes.emplace(dng, std::move(*drops), darkField.seed(), std::move(fixed), size_t(rows),
                          cfg.write.threadCount);
            return true;
        });
    } else {
        // The row estimating mode's linear rows, with the pixel-line fix's pixels.
        DarkFieldRowSteps steps;
        steps.before = [&](size_t begin, size_t end) {
            lineariseRange(dng, linear.data(), begin * width, end * width);
            fixed.forEachIn(begin, end, [&](size_t y, size_t x, const FixedLines::Pixel& pixel) {
                linear[y * width + x] = pixel.value;
            });
        };
        steps.after = [&](size_t begin, size_t end) {
            encodeRange(linear.data(), dng.table, dng.codes, begin * width, end * width);
        };
        done = runDarkFieldStep(job, darkField, image, values.levelCorrection, steps);
    }
    if (done.levelsFound) addRepairMarker(dng.tree);
    if (!done.rowsWorked) encodeFixed();
}

// The repair between reading and writing, as prepareRepair, with the dark
// field fix's codes still being made in codes.
ImageResult prepareRepairWhileWriting(const ImageJob& job, CameraDng& dng, std::optional<CodesInTheMaking>& codes) {
    job.console.step(job.cfg.verbose, "Done\n");

    // Only the sensor corrections change pixels: without them the camera's
    // codes are written as read, with no linear image made for them.
    ImageResult result = ImageResult::repaired();
    if (job.cfg.sensorFix) {
        repairSensor(job, dng, result, codes);
        if (result.ended) return result;
    }

    const uint32_t lensValue = dng.makerNote.lensValue;
    const LensChoice lens = runLensChoice(job, lensValue != 0, lensCodeText(lensValue));
    fixRepairMetadata(dng.tree, dng.makerNote, lens);
    return result;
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
    // After dng: every code is made before dng goes.
    std::optional<CodesInTheMaking> codes;
    ImageResult result = prepareRepairWhileWriting(job, dng, codes);
    if (result.ended) return result;

    // Kept until the file is written: the tree refers to its stream.
    std::optional<JpegPreview> colour;
    if (job.cfg.embedJpeg) colour = runRepairPreviewStep(job);
    DngTree tree = treeWithImages(dng);
    if (colour) addJpegPreview(tree, *colour);
    if (codes && !tree.subIfds.empty())
        if (auto* strip = std::get_if<StripData>(&tree.subIfds.front().data))
            strip->prepare = [&codes](size_t begin, size_t end) { codes->prepare(begin, end); };
    if (const auto error = runDngWrite(job, std::move(tree))) {
        job.console.error(*error);
        result.fail(*error);
    }
    return result;
}

ImageResult prepareRepair(const ImageJob& job, CameraDng& dng) {
    std::optional<CodesInTheMaking> codes;
    return prepareRepairWhileWriting(job, dng, codes);
}
