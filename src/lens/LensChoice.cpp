/*
 * Picks the code for the database lookup; the camera's own code goes before the override.
 */
#include "lens/LensChoice.h"

LensChoice chooseLens(const LensDatabase& lenses, bool coded, const std::string& codeText,
                      const LensOptions& options) {
    LensChoice choice;
    if (!options.fix) return choice;
    if (!coded && options.overrideCode.empty()) {
        choice.notDetected = true;
        return choice;
    }
    // Stays true even when find returns null for the code.
    choice.wanted = true;
    choice.code = coded ? codeText : options.overrideCode;
    choice.lens = lenses.find(choice.code);
    return choice;
}
