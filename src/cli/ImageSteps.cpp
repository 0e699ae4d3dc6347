#include "cli/ImageSteps.h"

#include "sensor/PixelLineFix.h"

void runPixelLineStep(const ImageJob& job, const SensorImage& image, const std::vector<uint16_t>& lines) {
    if (lines.empty()) return;
    if (lines.size() % 4 != 0) {
        job.console.printf("No pixel error correction values available for camera No.%u.\n", image.camera);
        return;
    }
    job.console.step(job.cfg.verbose, "Fixing pixel errors...");
    // A segment that is not vertical ends the repair of the list silently.
    static_cast<void>(fixPixelLine(image.view, lines, job.cfg.markOnly));
    job.console.step(job.cfg.verbose, "Done!\n");
}

bool runDarkFieldStep(const ImageJob& job, DarkFieldFix& fix, const SensorImage& image,
                      const std::vector<float>& levels) {
    if (levels.empty()) {
        job.console.printf("No dark field correction values available for camera No.%u.\n", image.camera);
        return false;
    }
    job.console.step(job.cfg.verbose, "Fixing sensor dark field...");
    fix.apply(image.view, levels, image.iso, job.cfg.estimateRows);
    job.console.step(job.cfg.verbose, "Done!\n");
    return true;
}

LensChoice runLensChoice(const ImageJob& job, bool coded, const std::string& codeText) {
    const LensChoice choice =
        chooseLens(job.lenses, coded, codeText, LensOptions{job.cfg.lensFix, job.cfg.lensOverride});
    // A warning: the DNG is written without lens data.
    if (choice.notDetected) job.console.error(ErrorCode::LensNotDetected);
    return choice;
}

namespace {

bool runWriterSteps(const ImageJob& job, DngWriter& writer) {
    Console& console = job.console;
    bool ok = writer.open();
    if (ok) {
        console.step(job.cfg.verbose, "Writing DNG header...");
        ok = writer.writeDirectories();
        if (ok) console.step(job.cfg.verbose, "Done!\nWriting image data...");
        ok = ok && writer.writeImages();
    }
    if (!ok) {
        console.endLine();
        console.error(ErrorCode::DngWriteFailed, job.dngName());
        return false;
    }
    console.step(job.cfg.verbose, "Done!\n");
    return true;
}

}  // namespace

bool runDngWrite(const ImageJob& job, const DngLayout& layout, ImageBlock preview, ImageBlock raw) {
    DngWriter writer(job.dngPath(), layout, preview, raw);
    return runWriterSteps(job, writer);
}

bool runDngWrite(const ImageJob& job, const DngTree& tree, ImageBlock preview, ImageBlock raw, uint32_t width,
                 uint32_t height) {
    const RunConfig& cfg = job.cfg;
    if (!cfg.write.compress) return runDngWrite(job, layOutDng(tree, raw.length), preview, raw);
    job.console.step(cfg.verbose, "Compressing image data...");
    const std::optional<RawTiles> tiles = compressRaw(raw, width, height, cfg.write.threadCount);
    if (!tiles) {
        job.console.error(ErrorCode::DngWriteFailed, job.dngName());
        return false;
    }
    job.console.step(cfg.verbose, "Done!\n");
    const DngLayout layout = layOutTiledDng(tree, *tiles);
    DngWriter writer(job.dngPath(), layout, preview, *tiles);
    return runWriterSteps(job, writer);
}
