#include "cli/Options.h"

#include <cstdlib>

#include "cli/InputDiscovery.h"

int parseOptions(const std::vector<std::string>& args, RunConfig& cfg, Console& console) {
    bool inputCounted = false;
    bool outputCounted = false;
    bool lensCounted = false;
    const size_t count = args.size();

    for (size_t i = 1; i < count; ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-') continue;
        const bool hasNext = i + 1 < count;
        // A value for -b and -l is an argument that is not itself an option;
        // -i and -o take whatever follows.
        const bool nextIsValue = hasNext && (args[i + 1].empty() || args[i + 1][0] != '-');
        // Only the second character selects; "-verbose" is -v.
        const char selector = arg.size() > 1 ? arg[1] : '\0';

        switch (selector) {
        case 'i':
            if (inputCounted || !hasNext) break;
            inputCounted = true;
            if (int status = resolveInput(args[i + 1], cfg, console)) return status;
            ++i;
            break;
        case 'o':
            if (outputCounted || !hasNext) break;
            outputCounted = true;
            if (int status = resolveOutput(args[i + 1], cfg, console)) return status;
            ++i;
            break;
        case 'b':
            cfg.blackLevelSet = true;
            // The value is taken modulo 65536; it is not skipped, and as a
            // non-option it is ignored afterwards.
            if (nextIsValue) cfg.blackLevel = static_cast<uint16_t>(std::strtol(args[i + 1].c_str(), nullptr, 10));
            break;
        case 'l':
            if (lensCounted) break;
            lensCounted = true;
            cfg.lensFix = true;
            if (nextIsValue) {
                cfg.lensOverride = args[i + 1];
                ++i;
            }
            break;
        case 's': {
            cfg.sensorFix = true;
            const char variant = arg.size() > 2 ? arg[2] : '\0';
            if (variant == 'd') cfg.darkFieldCreate = true;
            if (variant == 't') cfg.markOnly = true;
            if (variant == 'b') cfg.estimateRows = true;
            break;
        }
        case 'v': cfg.verbose = true; break;
        case 'r': cfg.refresh = true; break;
        case 'p': cfg.preview = true; break;
        case 'c': cfg.altCalibration = true; break;
        default: break;  // unknown options are ignored without a message
        }
    }

    if (!inputCounted) {
        cfg.inputDir = "./";
        cfg.fileList = listImageFiles(cfg.inputDir);
    }
    if (!outputCounted) cfg.outputDir = cfg.inputDir;
    return 0;
}
