#include "lens/LensChoice.h"

LensChoice chooseLens(const LensDatabase& lenses, bool coded, const std::string& codeText,
                      const LensOptions& options) {
    LensChoice choice;
    if (!options.fix) return choice;
    if (coded) {
        choice.wanted = true;
        choice.lens = lenses.find(codeText);
    } else if (options.overrideCode.empty()) {
        choice.notDetected = true;
    } else {
        choice.wanted = true;
        choice.lens = lenses.find(options.overrideCode);
    }
    return choice;
}
