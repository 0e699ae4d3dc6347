#include "cli/ImageLoop.h"

#include "cli/InputDiscovery.h"

int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console) {
    if (cfg.lensFix && lenses.empty()) return console.error(ErrorCode::LensDbMissing);
    if (cfg.fileList.empty()) return console.error(ErrorCode::Usage);
    return 0;
}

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

        const size_t dot = entry.rfind('.');
        const std::string base = dot == std::string::npos ? entry : entry.substr(0, dot);
        const std::string extension = extensionOf(entry);

        if (!cfg.refresh && isfile((cfg.outputDir + base + ".DNG").c_str())) {
            console.printf("File %s.DNG already exists!\n", base.c_str());
            continue;
        }

        if (extension == "RAW") {
            if (int status = branches.conversion(cfg, base, lenses, sensors, console)) return status;
        } else {
            // A failed repair is printed by the repair branch; the run goes on.
            (void)branches.repair(cfg, base, lenses, sensors, console);
        }
    }
    return 0;
}
