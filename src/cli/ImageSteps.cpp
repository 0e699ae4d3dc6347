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

namespace {

void reportTooLarge(Console& console, const std::string& file, const char* kind, uint64_t maxBytes) {
    console.printf("%s is larger than %u MiB, the most a %s database may have; it was not read.\n", file.c_str(),
                   static_cast<unsigned>(maxBytes / (1024 * 1024)), kind);
}

}  // namespace

void runLensDatabaseLoad(Console& console, LensDatabase& lenses) {
    if (lenses.load() == DatabaseLoad::TooLarge)
        reportTooLarge(console, lenses.file(), "lens", LensDatabase::kMaxFileBytes);
}

bool runSensorDatabaseLoad(Console& console, SensorDatabase& sensors) {
    const DatabaseLoad status = sensors.loadOnce();
    if (status == DatabaseLoad::TooLarge)
        reportTooLarge(console, sensors.file(), "sensor", SensorDatabase::kMaxFileBytes);
    return status == DatabaseLoad::Loaded;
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
    DngWriter writer(folder + fileName, layout, preview, *tiles);
    return runWriterSteps(console, cfg, fileName, writer);
}
