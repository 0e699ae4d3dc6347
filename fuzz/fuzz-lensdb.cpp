// lensdb.ini loading on a file's content, then the lookups a run makes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lens/LensDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LensDatabase lenses("");
    lenses.loadContent(std::vector<uint8_t>(data, data + size));
    (void)lenses.find("010011");
    (void)lenses.find("000000");
    return 0;
}
