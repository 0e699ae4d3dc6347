// The per-image loop. It reaches the conversion and the repair only through
// the branches it is given, so it can be exercised without them.
#include <cstdio>

#include "cli/Driver.h"
#include "cli/InputDiscovery.h"
#include "lens/lensdb.h"

int checkBeforeImages(const RunConfig& cfg, const lensdb& lenses, ErrorHandler& errors) {
    if (cfg.lensFix && lenses.lenses.empty()) return errors.PrintError(err::LensDbMissing);
    if (cfg.fileList.empty()) return errors.PrintError(err::Usage);
    return 0;
}

int processImages(RunConfig& cfg, lensdb& lenses, sensdb& sensors, ErrorHandler& errors,
                  const ImageBranches& branches) {
    const size_t total = cfg.fileList.size();
    for (size_t n = 0; n < total; ++n) {
        const std::string entry = cfg.fileList[n];
        if (total <= 1)
            std::printf("\nImage: %s\n\n", entry.c_str());
        else
            std::printf("\nImage %ld of %lu: %s\n\n", static_cast<long>(n + 1), static_cast<unsigned long>(total),
                        entry.c_str());

        // Later steps read the base name from the list.
        const size_t dot = entry.rfind('.');
        const std::string base = dot == std::string::npos ? entry : entry.substr(0, dot);
        const std::string extension = extensionOf(entry);
        cfg.fileList[n] = base;

        if (!cfg.refresh && isfile((cfg.outputDir + base + ".DNG").c_str())) {
            std::printf("File %s.DNG already exists!\n", base.c_str());
            continue;
        }

        if (extension == "RAW") {
            if (int status = branches.conversion(cfg, base, lenses, sensors, errors)) return status;
        } else {
            // A failed repair is printed by the repair branch; the run goes on.
            (void)branches.repair(cfg, base, lenses, sensors, errors);
        }
    }
    return 0;
}
