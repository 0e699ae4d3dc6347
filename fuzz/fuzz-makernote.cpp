// The Leica MakerNote reader on a note's bytes, in both of its forms: the
// JPG's (values counted from byte 8) and the camera DNG's (from byte 0).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exif/MakerNote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> note(data, data + size);
    ExifRecord record;
    readJpegMakerNote(note, record);
    (void)readCameraMakerNote(note);
    return 0;
}
