// flatdb.ini's entries on a file's content, as -f reads them for one body
// and lens, and what is done with an entry read: it passes the grid's own
// check, makes gain maps of the size its grid says, and saved into the same
// content and read again it comes back with the same gains.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dng/GainMapOpcodes.h"
#include "sensor/FlatFieldText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> content(data, data + size);
    const FlatFieldEntries found = readFlatFieldEntries(content, 3106012, "000011");
    if (!found.fault.empty() && !found.entries.empty()) std::abort();
    for (const FlatFieldEntry& entry : found.entries) {
        if (!flatFieldGridFault(entry.grid).empty()) std::abort();
        const size_t points = size_t(entry.grid.rows) * size_t(entry.grid.columns);
        if (gainMapOpcodeList(entry.grid, FrameKind::CameraDng, 3920, 2638).size() != 4 + 4 * (92 + 4 * points))
            std::abort();
        const std::string text = flatFieldTextWith(content, entry);
        const FlatFieldEntries again =
            readFlatFieldEntries(std::vector<uint8_t>(text.begin(), text.end()), entry.camera, entry.lens);
        bool back = false;
        for (const FlatFieldEntry& read : again.entries) {
            if (std::fabs(read.fNumber - std::round(entry.fNumber * 10) / 10) > 1e-9) continue;
            if (read.grid.rows != entry.grid.rows || read.grid.columns != entry.grid.columns) continue;
            bool same = true;
            for (int p = 0; p < kCfaPositions && same; ++p)
                for (size_t k = 0; k < points && same; ++k)
                    same = std::fabs(read.grid.gains[size_t(p)][k] - entry.grid.gains[size_t(p)][k]) <= 6e-5f;
            back = back || same;
        }
        if (!back) std::abort();
    }
    return 0;
}
