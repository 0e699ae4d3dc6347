#pragma once
// Which lens an image's lens data comes from (option -l), the same rule for
// a converted pair and a repaired camera DNG.
#include <string>

#include "lens/LensDatabase.h"

struct LensOptions {
    bool fix = false;          // -l: write lens data from the database
    std::string overrideCode;  // its value: the code of a lens the camera did not recognise
};

struct LensChoice {
    // -l is given and the lens has a code, its own or the one given.
    bool wanted = false;
    // That code, the key looked up in the database.
    std::string code;
    // The database entry of that code, null when there is none.
    const Lens* lens = nullptr;
    // -l is given, the camera recognised no lens and no code was given:
    // error 13, a warning; the image goes on without lens data.
    bool notDetected = false;
};

// coded: the camera recognised a coded lens; codeText: its six-character code.
[[nodiscard]] LensChoice chooseLens(const LensDatabase& lenses, bool coded, const std::string& codeText,
                                    const LensOptions& options);
