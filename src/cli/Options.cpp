#include "cli/Options.h"

#include <algorithm>
#include <optional>

#include "cli/InputDiscovery.h"
#include "io/FileSystem.h"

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
    std::optional<size_t> blackLevelAt;  // the -b value in force

    void ignore(size_t index) { ignored.push_back(index); }
    void noteBad(ErrorCode code) {
        if (!badValue) badValue = code;
    }
    void ask(Request what) {
        if (request == Request::Run) request = what;
    }
};

// The value an option took: its text and its place among the arguments.
struct OptionValue {
    std::string text;
    size_t index = 0;
};

enum class ValueKind {
    None,      // a switch
    Next,      // the next argument, whatever it is; the option is ignored as the last argument
    Optional,  // the next argument when it does not begin with '-'
};

// One option of the command line: how it is written, what value it takes,
// its line of the usage text, and what it does to the run.
struct OptionSpec {
    // "-i". Only the second character selects, so "-verbose" is -v; a name
    // of three characters (-sd) is chosen when the third matches too.
    const char* name;
    const char* longName;  // "--help", matched whole; or empty
    ValueKind kind;
    bool firstCounts;       // a repeat is ignored, and its value read like any other argument
    const char* valueHelp;  // the usage text's columns
    const char* meaning;
    const char* defaultHelp;
    void (*take)(RunConfig& cfg, CommandLine& line, const std::optional<OptionValue>& value);
};

// The options in the order of the usage text.
const OptionSpec kOptions[] = {
    {"-i", "", ValueKind::Next, true, "[folder/file]", "input", "working folder",
     [](RunConfig&, CommandLine& line, const std::optional<OptionValue>& value) {
         line.folders.push_back({'i', value->text});
     }},
    {"-o", "", ValueKind::Next, true, "[folder]", "output", "input folder",
     [](RunConfig&, CommandLine& line, const std::optional<OptionValue>& value) {
         line.folders.push_back({'o', value->text});
     }},
    {"-a", "", ValueKind::None, false, "", "all subfolders", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.allSubfolders = true; }},
    {"-v", "", ValueKind::None, false, "", "verbose", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.verbose = true; }},
    {"-r", "", ValueKind::None, false, "", "refresh: overwrite existing DNG", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.refresh = true; }},
    {"-p", "", ValueKind::None, false, "", "preview image in DNG", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.preview = true; }},
    {"-e", "", ValueKind::None, false, "", "colour previews from camera JPG", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.embedJpeg = true; }},
    {"-z", "", ValueKind::None, false, "", "lossless compressed raw image", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.write.compress = true; }},
    {"-b", "", ValueKind::Optional, false, "<val>", "blacklevel set", "val=92",
     [](RunConfig& cfg, CommandLine& line, const std::optional<OptionValue>& value) {
         cfg.blackLevelSet = true;
         if (!value) return;
         // The last -b with a value counts; an earlier value is not used.
         if (line.blackLevelAt) line.ignore(*line.blackLevelAt);
         line.blackLevelAt = value->index;
         if (const auto level = blackLevelValue(value->text))
             cfg.blackLevel = *level;
         else
             line.noteBad(ErrorCode::BadBlackLevel);
     }},
    {"-l", "", ValueKind::Optional, true, "<6bit>", "lens exif fix", "code from exif",
     [](RunConfig& cfg, CommandLine& line, const std::optional<OptionValue>& value) {
         cfg.lensFix = true;
         if (!value) return;
         cfg.lensOverride = value->text;
         if (!isLensCode(cfg.lensOverride)) line.noteBad(ErrorCode::BadLensCode);
     }},
    {"-s", "", ValueKind::None, false, "", "sensor errors fix", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.sensorFix = true; }},
    {"-sd", "", ValueKind::None, false, "", "sensor darkfield creation", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) {
         cfg.sensorFix = cfg.darkFieldCreate = true;
     }},
    {"-st", "", ValueKind::None, false, "", "sensor test pixel line fix", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.sensorFix = cfg.markOnly = true; }},
    {"-sb", "", ValueKind::None, false, "", "sensor darkfield row estimation", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) {
         cfg.sensorFix = cfg.estimateRows = true;
     }},
    {"-f", "", ValueKind::None, false, "", "flat field as gain maps", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.flatFieldApply = true; }},
    {"-fb", "", ValueKind::None, false, "", "flat field baked into samples", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.flatFieldBake = true; }},
    {"-fd", "", ValueKind::None, false, "", "flat field creation", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.flatFieldCreate = true; }},
    {"-c", "", ValueKind::None, false, "", "alternative camera calibration", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.altCalibration = true; }},
    {"-j", "", ValueKind::Optional, false, "<n>", "images converted at once", "processors, at most 8",
     [](RunConfig& cfg, CommandLine& line, const std::optional<OptionValue>& value) {
         // A number of 1 or more sets the workers; any other value is
         // ignored, and the default stays.
         if (!value) return;
         if (const auto workers = workersValue(value->text))
             cfg.workers = *workers;
         else
             line.ignore(value->index);
     }},
    {"-h", "--help", ValueKind::None, false, "", "this text", "",
     [](RunConfig&, CommandLine& line, const std::optional<OptionValue>&) { line.ask(CommandLine::Request::Help); }},
    {"", "--verify", ValueKind::None, false, "", "check DNG raw data, PATH...", "",
     [](RunConfig& cfg, CommandLine&, const std::optional<OptionValue>&) { cfg.verify = true; }},
    {"", "--version", ValueKind::None, false, "", "program version", "",
     [](RunConfig&, CommandLine& line, const std::optional<OptionValue>&) {
         line.ask(CommandLine::Request::Version);
     }},
};
constexpr size_t kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

// The option arg selects, or nothing: a long name whole, else the second
// character, with the third where an option's name has one.
std::optional<size_t> optionFor(const std::string& arg) {
    for (size_t n = 0; n < kOptionCount; ++n)
        if (kOptions[n].longName[0] != '\0' && arg == kOptions[n].longName) return n;
    if (arg.size() < 2 || arg[1] == '-') return std::nullopt;
    std::optional<size_t> found;
    for (size_t n = 0; n < kOptionCount; ++n) {
        const std::string name = kOptions[n].name;
        if (name.size() < 2 || name[1] != arg[1]) continue;
        if (name.size() == 3 && arg.size() > 2 && name[2] == arg[2]) return n;
        if (name.size() == 2) found = n;
    }
    return found;
}

CommandLine readArguments(const std::vector<std::string>& args, RunConfig& cfg) {
    CommandLine line;
    std::vector<bool> counted(kOptionCount, false);
    const size_t count = args.size();
    cfg.workers = defaultWorkers();

    for (size_t i = 1; i < count; ++i) {
        const std::string& arg = args[i];
        const std::optional<size_t> found = arg.empty() || arg[0] != '-' ? std::nullopt : optionFor(arg);
        if (!found) {
            line.ignore(i);
            continue;
        }
        const OptionSpec& option = kOptions[*found];
        const bool hasNext = i + 1 < count;
        if ((option.firstCounts && counted[*found]) || (option.kind == ValueKind::Next && !hasNext)) {
            line.ignore(i);
            continue;
        }
        counted[*found] = true;
        std::optional<OptionValue> value;
        const bool nextIsValue = hasNext && (args[i + 1].empty() || args[i + 1][0] != '-');
        if (option.kind == ValueKind::Next || (option.kind == ValueKind::Optional && nextIsValue)) {
            ++i;
            value = OptionValue{args[i], i};
        }
        option.take(cfg, line, value);
    }
    std::sort(line.ignored.begin(), line.ignored.end());
    return line;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The option's line of the usage text, in fixed columns: name at 0, value
// at 5, meaning at 19, default at 53.
std::string usageLine(const OptionSpec& option) {
    std::string names = option.name;
    if (option.longName[0] != '\0') names += (names.empty() ? "" : ", ") + std::string(option.longName);
    std::string line = option.valueHelp[0] == '\0' ? names : padded(names, 5) + option.valueHelp;
    line = padded(line, 19) + option.meaning;
    if (option.defaultHelp[0] != '\0') line = padded(line, 53) + "{" + option.defaultHelp + "}";
    return line + "\n";
}

}  // namespace

std::string usageText() {
    std::string text =
        "Program converts Leica M8 RAW+JPEG pairs to DNG.\n"
        "\n"
        "Usage: ambertide -par1 val1 -par2 val2 ...\n"
        "\n"
        "Par  [vals]/<opt>  meaning                           {defval}:\n"
        "\n";
    for (const OptionSpec& option : kOptions) text += usageLine(option);
    text +=
        "\n"
        "Questions, suggestions and bug reports: see README.md of the source.\n"
        "MIT licence: free to use and share; provided as is, without any warranty.\n"
        "\n";
    return text;
}

unsigned defaultWorkers() { return std::min(io::usableProcessors(), kMaxDefaultWorkers); }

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
    for (size_t i : line.ignored) {
        // With --verify the words that follow no option are its paths.
        if (cfg.verify && !args[i].empty() && args[i][0] != '-') {
            cfg.verifyPaths.push_back(args[i]);
            continue;
        }
        console.printf("Ignoring argument \"%s\".\n", args[i].c_str());
    }
    if (line.badValue) return console.error(*line.badValue);
    if (cfg.verify) {
        if (cfg.verifyPaths.empty()) cfg.verifyPaths.push_back("./");
        return std::nullopt;
    }

    for (const CommandLine::Folder& folder : line.folders)
        if (folder.option == 'o') cfg.outputFolderIdentity = io::fileIdentity(folder.value);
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
        // An unlistable working folder gives no images, and so the usage text.
        (void)scanInputFolder(cfg, console);
    }
    if (!outputCounted) cfg.outputDir = cfg.inputDir;
    cfg.outputGiven = outputCounted;
    return std::nullopt;
}
