#include "cli/ImageLoop.h"

#include <vector>

#include "cli/InputDiscovery.h"
#include "cli/RunSummary.h"
#include "io/FileNames.h"

int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console) {
    if (cfg.lensFix && lenses.empty()) return console.error(ErrorCode::LensDbMissing);
    if (cfg.fileList.empty()) return console.error(ErrorCode::Usage);
    return 0;
}

namespace {

ImageResult processImage(const RunConfig& cfg, const std::string& entry, const LensDatabase& lenses,
                         SensorDatabase& sensors, Console& console, const ImageBranches& branches) {
    const std::string base = io::baseNameOf(entry);
    if (!cfg.refresh && isReadableFile((cfg.outputDir + base + ".DNG").c_str())) {
        console.printf("File %s.DNG already exists!\n", base.c_str());
        return ImageResult::skipped();
    }
    const ImageBranch branch = isRawName(entry) ? branches.conversion : branches.repair;
    // An image must not end the run, whatever goes wrong while it is
    // handled: an exception (memory exhausted by one file, say) becomes the
    // image's error line, and its DNG is not written.
    try {
        return branch(cfg, entry, lenses, sensors, console);
    } catch (...) {
        console.endLine();
        console.error(ErrorCode::DngWriteFailed, base + ".DNG");
        return ImageResult::failed(ErrorCode::DngWriteFailed);
    }
}

}  // namespace

int processImages(const RunConfig& cfg, const LensDatabase& lenses, SensorDatabase& sensors, Console& console,
                  const ImageBranches& branches) {
    const size_t total = cfg.fileList.size();
    std::vector<ImageResult> results;
    results.reserve(total);
    for (size_t n = 0; n < total; ++n) {
        const std::string& entry = cfg.fileList[n];
        if (total <= 1)
            console.printf("\nImage: %s\n\n", entry.c_str());
        else
            console.printf("\nImage %ld of %lu: %s\n\n", static_cast<long>(n + 1), static_cast<unsigned long>(total),
                           entry.c_str());
        results.push_back(processImage(cfg, entry, lenses, sensors, console, branches));
        // Every line of a finished image reaches the output, whatever happens later.
        console.flush();
        if (results.back().outcome == ImageOutcome::EndsRun) return errorNumber(results.back().error);
    }
    if (results.empty()) return 0;
    const RunSummary summary = RunSummary::of(results);
    console.print("\n" + summary.line());
    return summary.exitStatus();
}
