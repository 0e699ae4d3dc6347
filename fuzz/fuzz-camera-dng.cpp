// The repair of a camera DNG on a whole file's bytes, from the reader's checks
// through the lens data, the metadata fixes and the new codes to the layout
// of the file to write; only the writing itself is left out.
//
// The input is the directory part of a small file of the camera's layout
// (a raw image of 16 x 8 pixels): everything before the images. The images
// themselves, whose bytes no check looks at, are appended here, so that the
// fuzzer mutates a few kilobytes instead of the 230,400-byte preview.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/ImageRuns.h"
#include "core/M8Geometry.h"

namespace {

constexpr size_t kImageBytes = m8::kPreviewBytes + 16 * 8;

const LensDatabase& lensDatabase() {
    static const LensDatabase lenses = [] {
        LensDatabase db("");
        const std::string text = "[001011]\nMaker=Leica\nModel=Elmarit-M 28mm\nFocalLength=28\nAperture=2.8\nAperture=4\n";
        (void)db.loadContent(std::vector<uint8_t>(text.begin(), text.end()));
        return db;
    }();
    return lenses;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> file;
    file.assign(data, data + size);
    file.resize(size + kImageBytes, 0x55);
    Expected<CameraDng> dng = readCameraDngBytes(file.data(), file.size(), "L1000001.DNG");
    if (!dng) return 0;
    RunConfig cfg;
    cfg.verbose = true;
    cfg.lensFix = size % 2 == 0;  // with and without lens data, both seen often
    cfg.lensOverride = "001011";
    SensorDatabase sensors("");
    std::string lines;
    Console console(lines);
    (void)prepareRepair(cfg, "L1000001.DNG", *dng, lensDatabase(), sensors, console);
    return 0;
}
