#include "cli/ImageLoop.h"

#include "cli/InputDiscovery.h"

int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console) {
    if (cfg.lensFix && lenses.empty()) return console.error(ErrorCode::LensDbMissing);
    if (cfg.fileList.empty()) return console.error(ErrorCode::Usage);
    return 0;
}

namespace {

// One image's branch. An image must not end the run, whatever goes wrong
// while it is handled: an exception (memory exhausted by one file, say)
// becomes the image's error line, and its DNG is not written.
int runBranch(ImageBranch branch, const RunConfig& cfg, const std::string& base, const LensDatabase& lenses,
              SensorDatabase& sensors, Console& console) {
    try {
        return branch(cfg, base, lenses, sensors, console);
    } catch (...) {
        console.endLine();
        console.error(ErrorCode::DngWriteFailed, base + ".DNG");
        return 0;
    }
}

// The image's lines, without the progress line. Returns the conversion's
// non-zero result that ends the run, else 0.
int processImage(const RunConfig& cfg, const std::string& entry, const LensDatabase& lenses,
                 SensorDatabase& sensors, Console& console, const ImageBranches& branches) {
    const size_t dot = entry.rfind('.');
    const std::string base = dot == std::string::npos ? entry : entry.substr(0, dot);
    const std::string extension = extensionOf(entry);

    if (!cfg.refresh && isReadableFile((cfg.outputDir + base + ".DNG").c_str())) {
        console.printf("File %s.DNG already exists!\n", base.c_str());
        return 0;
    }
    if (extension == "RAW") return runBranch(branches.conversion, cfg, base, lenses, sensors, console);
    // A failed repair is printed by the repair branch; the run goes on.
    (void)runBranch(branches.repair, cfg, base, lenses, sensors, console);
    return 0;
}

}  // namespace

int processImages(const RunConfig& cfg, const LensDatabase& lenses, SensorDatabase& sensors, Console& console,
                  const ImageBranches& branches) {
    const size_t total = cfg.fileList.size();
    for (size_t n = 0; n < total; ++n) {
        const std::string& entry = cfg.fileList[n];
        if (total <= 1)
            console.printf("\nImage: %s\n\n", entry.c_str());
        else
            console.printf("\nImage %ld of %lu: %s\n\n", static_cast<long>(n + 1), static_cast<unsigned long>(total),
                           entry.c_str());
        const int status = processImage(cfg, entry, lenses, sensors, console, branches);
        // Every line of a finished image reaches the output, whatever happens later.
        console.flush();
        if (status != 0) return status;
    }
    return 0;
}
