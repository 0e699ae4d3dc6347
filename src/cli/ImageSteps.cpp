#include "cli/ImageSteps.h"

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

bool runWriterSteps(Console& console, const RunConfig& cfg, const std::string& fileName, DngWriter& writer) {
    bool ok = writer.open();
    if (ok) {
        console.step(cfg.verbose, "Writing DNG header...");
        ok = writer.writeDirectories();
        if (ok) console.step(cfg.verbose, "Done!\nWriting image data...");
        ok = ok && writer.writeImages();
    }
    if (!ok) {
        console.endLine();
        console.error(ErrorCode::DngWriteFailed, fileName);
        return false;
    }
    console.step(cfg.verbose, "Done!\n");
    return true;
}

}  // namespace

bool runDngWrite(Console& console, const RunConfig& cfg, const std::string& folder, const std::string& fileName,
                 const DngLayout& layout, ImageBlock preview, ImageBlock raw) {
    DngWriter writer(folder + fileName, layout, preview, raw);
    return runWriterSteps(console, cfg, fileName, writer);
}

bool runDngWrite(Console& console, const RunConfig& cfg, const std::string& folder, const std::string& fileName,
                 const DngTree& tree, ImageBlock preview, ImageBlock raw, uint32_t width, uint32_t height) {
    if (!cfg.write.compress)
        return runDngWrite(console, cfg, folder, fileName, layOutDng(tree, raw.length), preview, raw);
    console.step(cfg.verbose, "Compressing image data...");
    const std::optional<RawTiles> tiles = compressRaw(raw, width, height, cfg.write.threadCount);
    if (!tiles) {
        console.error(ErrorCode::DngWriteFailed, fileName);
        return false;
    }
    console.step(cfg.verbose, "Done!\n");
    const DngLayout layout = layOutTiledDng(tree, *tiles);
    // Samples that no prediction helps (noise over the whole range) code in
    // more bytes than they have: such an image is stored as it is, so that
    // -z never makes a file larger.
    const DngLayout plain = layOutDng(tree, raw.length);
    if (plain.fileSize <= layout.fileSize) return runDngWrite(console, cfg, folder, fileName, plain, preview, raw);
    DngWriter writer(folder + fileName, layout, preview, *tiles);
    return runWriterSteps(console, cfg, fileName, writer);
}
