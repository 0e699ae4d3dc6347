// The camera's JPG read as the colour preview of -e: its segments walked,
// the picture decoded at an eighth of its size and the thumbnail made.
#include <cstddef>
#include <cstdint>

#include "input/JpegPreview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)readJpegPreviewBytes(data, size);
    return 0;
}
