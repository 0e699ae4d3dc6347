#include "cli/ImageLoop.h"

#include <algorithm>
#include <set>
#include <vector>

#include "cli/InputDiscovery.h"
#include "cli/OrderedRunner.h"

int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console) {
    if (cfg.lensFix && lenses.empty()) return console.error(ErrorCode::LensDbMissing);
    if (cfg.fileList.empty()) return console.error(ErrorCode::Usage);
    return 0;
}

namespace {

std::string baseNameOf(const std::string& entry) {
    const size_t dot = entry.rfind('.');
    return dot == std::string::npos ? entry : entry.substr(0, dot);
}

// Images of one base name share their DNG (a pair's conversion and a camera
// DNG of that name write the same file), so their order matters.
bool baseNamesRepeat(const std::vector<std::string>& entries) {
    std::set<std::string> names;
    for (const std::string& entry : entries)
        if (!names.insert(baseNameOf(entry)).second) return true;
    return false;
}

// One image: progress line, the "already exists" skip unless -r, then the
// conversion for "RAW" entries and the repair for all others.
int processImage(const RunConfig& cfg, size_t n, const LensDatabase& lenses, SensorDatabase& sensors,
                 Console& console, const ImageBranches& branches) {
    const size_t total = cfg.fileList.size();
    const std::string& entry = cfg.fileList[n];
    if (total <= 1)
        console.printf("\nImage: %s\n\n", entry.c_str());
    else
        console.printf("\nImage %ld of %lu: %s\n\n", static_cast<long>(n + 1), static_cast<unsigned long>(total),
                       entry.c_str());

    const std::string base = baseNameOf(entry);
    if (!cfg.refresh && isReadableFile((cfg.outputDir + base + ".DNG").c_str())) {
        console.printf("File %s.DNG already exists!\n", base.c_str());
        return 0;
    }
    if (extensionOf(entry) == "RAW") return branches.conversion(cfg, base, lenses, sensors, console);
    // A failed repair is printed by the repair branch; the run goes on.
    (void)branches.repair(cfg, base, lenses, sensors, console);
    return 0;
}

}  // namespace

unsigned imageWorkers(const RunConfig& cfg) {
    // A calibration takes exactly one image and may end the run; images of
    // one name must keep their order. Both run one after the other.
    if (cfg.darkFieldCreate || baseNamesRepeat(cfg.fileList)) return 1;
    return std::max(cfg.workers, 1u);
}

int processImages(const RunConfig& cfg, const LensDatabase& lenses, SensorDatabase& sensors, Console& console,
                  const ImageBranches& branches) {
    // The sensor database is read once for the run (only a calibration
    // writes it, and a calibration is the run's only image). Each image
    // writes its lines into a buffer of its own and works on its own copy of
    // the database; the lens database is only read.
    if (cfg.sensorFix) (void)sensors.loadOnce();
    const ItemWork work = [&](size_t n) {
        ItemResult result;
        Console imageConsole(result.output);
        SensorDatabase imageSensors = sensors;
        result.status = processImage(cfg, n, lenses, imageSensors, imageConsole, branches);
        return result;
    };
    int status = 0;
    const ItemDelivery deliver = [&](size_t, ItemResult& result) {
        console.print(result.output);
        console.flush();
        status = result.status;
        return status == 0;  // only the conversion's 15 ends the run
    };
    runInOrder(cfg.fileList.size(), imageWorkers(cfg), work, deliver);
    return status;
}
