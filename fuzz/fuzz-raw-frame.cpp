// The RAW frame reader on small frames: the first bytes of the input give the
// frame's geometry (up to 64 x 64 samples, with its gaps and its preview),
// the rest is the RAW file and, when the first byte is odd, a dark frame
// made of its second half. The reader's own code runs as on the camera's
// frame, thousands of times a second; the files are bytes in memory.
#include <cstddef>
#include <cstdint>

#include "input/RawImageReader.h"
#include "io/RandomAccessInput.h"

namespace {

constexpr size_t kGeometryBytes = 6;

RawGeometry geometryOf(const uint8_t* g) {
    RawGeometry geometry;
    geometry.width = 1 + g[1] % 64;
    geometry.height = 1 + g[2] % 64;
    geometry.skipBytes = g[3] % 64;
    geometry.strideBytes = 2 * uint64_t(geometry.width) + g[4] % 17;
    geometry.previewWidth = g[5] % 40;
    geometry.previewHeight = g[0] / 2 % 40;
    return geometry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kGeometryBytes) return 0;
    const RawGeometry geometry = geometryOf(data);
    const bool withDark = (data[0] & 1) != 0;
    const uint8_t* files = data + kGeometryBytes;
    const size_t filesSize = size - kGeometryBytes;
    const size_t rawSize = withDark ? filesSize / 2 : filesSize;
    const io::MemoryInput raw(files, rawSize);
    const io::MemoryInput dark(files + rawSize, filesSize - rawSize);
    RawImage image;
    (void)readRawImage(raw, "fuzz.RAW", withDark ? &dark : nullptr, image, geometry);
    return 0;
}
