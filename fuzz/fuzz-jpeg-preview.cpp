// The camera's JPG read as the colour preview of -e: its segments walked,
// the picture decoded once at a reduced size, the thumbnail and (for a
// picture above 1024 pixels) the medium preview made from it.
#include <cstddef>
#include <cstdint>

#include "input/JpegPreview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)readJpegPreviewBytes(data, size);
    return 0;
}
