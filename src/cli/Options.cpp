#include "cli/Options.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "cli/InputDiscovery.h"

namespace {

// More workers than this would only hold more images in memory.
constexpr unsigned kMaxWorkers = 256;

// The number of -j: a whole number from 1 up in decimal digits (larger ones
// count as kMaxWorkers).
std::optional<unsigned> workersValue(const std::string& text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min(kMaxWorkers, value * 10 + static_cast<unsigned>(c - '0'));
    }
    if (value == 0) return std::nullopt;
    return value;
}

// The black level of -b: a whole number from 0 to 16383 in decimal digits.
std::optional<uint16_t> blackLevelValue(const std::string& text) {
    constexpr unsigned kLargest = 16383;
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > kLargest) return std::nullopt;  // also keeps the sum from overflowing
    }
    return static_cast<uint16_t>(value);
}

// The lens code of -l: six characters 0 or 1, the key of lensdb.ini.
bool isLensCode(const std::string& text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
}

// What one reading of the arguments found, before anything is looked up on
// disk: the values of -i and -o in the order they came, the arguments that
// are not taken, the first bad value, and a request for help or version.
struct CommandLine {
    struct Folder {
        char option;  // 'i' or 'o'
        std::string value;
    };
    std::vector<Folder> folders;
    std::vector<size_t> ignored;  // indices into the arguments
    std::optional<ErrorCode> badValue;
    enum class Request { Run, Help, Version } request = Request::Run;
};

CommandLine readArguments(const std::vector<std::string>& args, RunConfig& cfg) {
    CommandLine line;
    bool inputCounted = false;
    bool outputCounted = false;
    bool lensCounted = false;
    std::optional<size_t> blackLevelAt;  // the -b value in force
    const size_t count = args.size();
    cfg.workers = defaultWorkers();
    const auto ignore = [&line](size_t i) { line.ignored.push_back(i); };
    const auto noteBad = [&line](ErrorCode code) {
        if (!line.badValue) line.badValue = code;
    };

    for (size_t i = 1; i < count; ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-') {
            ignore(i);
            continue;
        }
        const bool hasNext = i + 1 < count;
        // A value for -b and -l is an argument that is not itself an option;
        // -i and -o take whatever follows.
        const bool nextIsValue = hasNext && (args[i + 1].empty() || args[i + 1][0] != '-');
        if (line.request == CommandLine::Request::Run && (arg == "--help" || arg == "--version")) {
            line.request = arg == "--help" ? CommandLine::Request::Help : CommandLine::Request::Version;
            continue;
        }
        // Only the second character selects; "-verbose" is -v.
        const char selector = arg.size() > 1 ? arg[1] : '\0';

        switch (selector) {
        case 'i':
        case 'o': {
            bool& counted = selector == 'i' ? inputCounted : outputCounted;
            if (counted || !hasNext) {
                ignore(i);
                break;
            }
            counted = true;
            line.folders.push_back({selector, args[i + 1]});
            ++i;
            break;
        }
        case 'b':
            cfg.blackLevelSet = true;
            if (!nextIsValue) break;
            ++i;
            // The last -b with a value counts; an earlier value is not used.
            if (blackLevelAt) ignore(*blackLevelAt);
            blackLevelAt = i;
            if (const auto level = blackLevelValue(args[i]))
                cfg.blackLevel = *level;
            else
                noteBad(ErrorCode::BadBlackLevel);
            break;
        case 'l':
            if (lensCounted) {
                ignore(i);
                break;
            }
            lensCounted = true;
            cfg.lensFix = true;
            if (nextIsValue) {
                cfg.lensOverride = args[++i];
                if (!isLensCode(cfg.lensOverride)) noteBad(ErrorCode::BadLensCode);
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
        case 'j':
            // A number of 1 or more sets the workers; any other value is
            // ignored, and the default stays.
            if (!nextIsValue) break;
            ++i;
            if (const auto workers = workersValue(args[i]))
                cfg.workers = *workers;
            else
                ignore(i);
            break;
        case 'v': cfg.verbose = true; break;
        case 'r': cfg.refresh = true; break;
        case 'p': cfg.preview = true; break;
        case 'c': cfg.altCalibration = true; break;
        case 'z': cfg.write.compress = true; break;
        case 'h':
            if (line.request == CommandLine::Request::Run) line.request = CommandLine::Request::Help;
            break;
        default: ignore(i); break;
        }
    }
    std::sort(line.ignored.begin(), line.ignored.end());
    return line;
}

}  // namespace

unsigned defaultWorkers() {
    const unsigned cores = std::thread::hardware_concurrency();  // 0 when unknown
    return std::clamp(cores, 1u, kMaxDefaultWorkers);
}

std::optional<int> parseOptions(const std::vector<std::string>& args, RunConfig& cfg, Console& console) {
    const CommandLine line = readArguments(args, cfg);
    if (line.request == CommandLine::Request::Help) {
        console.usage();
        return 0;
    }
    if (line.request == CommandLine::Request::Version) {
        console.version();
        return 0;
    }
    for (size_t i : line.ignored) console.printf("Ignoring argument \"%s\".\n", args[i].c_str());
    if (line.badValue) return console.error(*line.badValue);

    bool inputCounted = false;
    bool outputCounted = false;
    for (const CommandLine::Folder& folder : line.folders) {
        if (folder.option == 'i') {
            inputCounted = true;
            if (int status = resolveInput(folder.value, cfg, console)) return status;
        } else {
            outputCounted = true;
            if (int status = resolveOutput(folder.value, cfg, console)) return status;
        }
    }
    if (!inputCounted) {
        cfg.inputDir = "./";
        cfg.images = listImages(cfg.inputDir);
    }
    if (!outputCounted) cfg.outputDir = cfg.inputDir;
    return std::nullopt;
}
