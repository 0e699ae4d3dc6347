// The repair of a camera DNG on a whole file's bytes, from the reader's checks
// through the lens data, the metadata fixes and the new codes to the layout
// of the file to write; only the writing itself is left out. Some inputs go
// through the reading that leaves the codes in the file, and their first
// block of codes is read from it.
//
// The input is the directory part of a small file of the camera's layout
// (a raw image of 16 x 8 pixels): everything before the images. The images
// themselves, whose bytes no check looks at, are appended here, so that the
// fuzzer mutates a few kilobytes instead of the 230,400-byte preview.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/ImageRuns.h"
#include "dng/DngLayout.h"
#include "io/RandomAccessInput.h"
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

// The input followed by kImageBytes image bytes. The buffer is kept from run
// to run, and only what the previous, longer input left in the image part is
// set again: the image bytes are not rewritten for every run, only copied
// into the buffer the reader takes over.
const uint8_t* withImages(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> file;
    static size_t written = 0;  // the end of the longest input copied since the image part was last set
    if (file.size() < size + kImageBytes) file.resize(size + kImageBytes, 0x55);
    if (written > size) std::fill(file.begin() + static_cast<std::ptrdiff_t>(size),
                                  file.begin() + static_cast<std::ptrdiff_t>(written), 0x55);
    std::copy(data, data + size, file.begin());
    written = size;
    return file.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* file = withImages(data, size);
    // Every third input through the reading that leaves the codes in the
    // file, which reads the directories from the file's start alone.
    const io::MemoryInput input(file, size + kImageBytes);
    Expected<CameraDng> dng = size % 3 == 0
                                  ? readCameraDngLeavingCodes(input, "L1000001.DNG")
                                  : readCameraDngBytes(ByteBuffer(file, file + size + kImageBytes), "L1000001.DNG");
    if (!dng) return 0;
    RunConfig cfg;
    cfg.verbose = true;
    cfg.lensFix = size % 2 == 0;  // with and without lens data, both seen often
    cfg.lensOverride = "001011";
    SensorDatabase sensors("");
    std::string lines;
    Console console(lines);
    const ImageEntry entry{"", "L1000001.DNG", {}};
    if (prepareRepair(ImageJob{cfg, entry, lensDatabase(), sensors, console}, *dng).ended) return 0;
    if (!dng->codesInFile) {
        (void)layOutDng(treeWithImages(*dng));
        return 0;
    }
    CameraCodeStream stream(input, *dng, "L1000001.DNG");
    (void)stream.rows(0, std::min<size_t>(stream.rowsPerBlock(), dng->height));
    (void)layOutDng(treeWithStreamedCodes(*dng, stream));
    return 0;
}
