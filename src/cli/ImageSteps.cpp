#include "cli/ImageSteps.h"

#include <utility>

#include "sensor/PixelLineFix.h"

void runPixelLineStep(Console& console, const RunConfig& cfg, const ImageView& image,
                      const std::vector<uint16_t>& lines, uint32_t camera) {
    if (lines.empty()) return;
    if (lines.size() % 4 != 0) {
        console.printf("No pixel error correction values available for camera No.%u.\n", camera);
        return;
    }
    console.step(cfg.verbose, "Fixing pixel errors...");
    // A segment that is not vertical ends the repair of the list silently.
    static_cast<void>(fixPixelLine(image, lines, cfg.markOnly));
    console.step(cfg.verbose, "Done!\n");
}

DarkFieldOutcome runDarkFieldStep(Console& console, const RunConfig& cfg, DarkFieldFix& fix, const ImageView& image,
                                  const std::vector<float>& levels, std::optional<uint16_t> iso, uint32_t camera) {
    if (levels.empty()) {
        console.printf("No dark field correction values available for camera No.%u.\n", camera);
        return DarkFieldOutcome::NoValues;
    }
    if (!iso) return DarkFieldOutcome::NoIso;
    console.step(cfg.verbose, "Fixing sensor dark field...");
    fix.apply(image, levels, *iso, cfg.estimateRows);
    console.step(cfg.verbose, "Done!\n");
    return DarkFieldOutcome::Applied;
}

LensChoice runLensChoice(Console& console, const RunConfig& cfg, const LensDatabase& lenses, bool coded,
                         const std::string& codeText) {
    const LensChoice choice = chooseLens(lenses, coded, codeText, LensOptions{cfg.lensFix, cfg.lensOverride});
    // A warning: the DNG is written without lens data.
    if (choice.notDetected) console.error(ErrorCode::LensNotDetected);
    return choice;
}

namespace {

// The write stages' messages with -v.
DngWriteProgress writeMessages(Console& console, bool verbose) {
    DngWriteProgress progress;
    progress.begun = [&console, verbose](DngWriteStage stage) {
        if (stage == DngWriteStage::Compress) console.step(verbose, "Compressing image data...");
        if (stage == DngWriteStage::Directories) console.step(verbose, "Writing DNG header...");
        if (stage == DngWriteStage::Images) console.step(verbose, "Writing image data...");
    };
    progress.done = [&console, verbose](DngWriteStage stage) {
        if (stage != DngWriteStage::Open) console.step(verbose, "Done!\n");
    };
    return progress;
}

}  // namespace

bool runDngWrite(Console& console, const RunConfig& cfg, const std::string& folder, const std::string& fileName,
                 DngTree tree) {
    const auto failed = writeDng(folder + fileName, std::move(tree), cfg.write, writeMessages(console, cfg.verbose));
    if (!failed) return true;
    // A failed write cuts its step message short; compression fails before
    // any file is made.
    if (*failed != DngWriteStage::Compress) console.endLine();
    console.error(ErrorCode::DngWriteFailed, fileName);
    return false;
}
