// The JPG's EXIF reader on a whole JPG file's content, as a conversion reads NAME.JPG.
#include <cstddef>
#include <cstdint>

#include "input/JpgExifReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ExifRecord exif;
    (void)readJpgExifBytes(data, size, "L1000001.JPG", exif);
    return 0;
}
