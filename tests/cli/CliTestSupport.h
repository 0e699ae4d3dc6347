#pragma once
// Helpers of the driver tests: files of a given size, the working folder for
// the duration of a test, and the usage text as it must be printed.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ImageEntry.h"
#include "cli/ImageResult.h"
#include "io/FileIO.h"
#include "support/TestSupport.h"

namespace clitest {

// The first of the tools that is not installed, or nothing. A test that
// needs them skips itself with GTEST_SKIP() when one is missing.
inline std::optional<std::string> missingTool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!testsupport::haveTool(tool)) return std::string(tool);
    return std::nullopt;
}

// The lines of text that contain needle.
inline std::set<std::string> linesWith(const std::string& text, const std::string& needle) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos) lines.insert(line);
    return lines;
}

// The bytes of a file; none when it cannot be read.
inline std::vector<uint8_t> bytesOf(const std::filesystem::path& file) {
    std::vector<uint8_t> bytes;
    if (!io::readWholeFile(file.string(), bytes)) bytes.clear();
    return bytes;
}

// A file of exactly size bytes (sparse, so camera-size DNGs cost nothing).
inline void makeFile(const std::filesystem::path& file, uintmax_t size = 1) {
    { std::ofstream(file, std::ios::binary) << std::string(size ? 1 : 0, 'x'); }
    std::filesystem::resize_file(file, size);
}

// 0 for an image that was converted or repaired, else the number of the
// error it failed with (or that ended the run), or of the calibration (-sd)
// that was not saved; -1 for a skipped one.
inline int statusOf(const ImageResult& result) {
    if (result.error) return errorNumber(*result.error);
    if (result.calibrationError) return errorNumber(*result.calibrationError);
    return result.work == ImageWork::Skip ? -1 : 0;
}

// The names of entries, in their order.
inline std::vector<std::string> namesOf(const std::vector<ImageEntry>& entries) {
    std::vector<std::string> names;
    for (const ImageEntry& entry : entries) names.push_back(entry.name);
    return names;
}

// The entries of names, all in folder.
inline std::vector<ImageEntry> entriesIn(const std::string& folder, const std::vector<std::string>& names) {
    std::vector<ImageEntry> entries;
    for (const std::string& name : names) entries.push_back(ImageEntry{folder, name, {}});
    return entries;
}

// Makes dir the working folder until the object goes away.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingFolder() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

#ifndef _WIN32
// Starts the program through a link in programDir, with its user database
// folder inside programDir as runProgram gives it, in the working folder cwd
// (the current one when empty), its standard output and error into output
// (thrown away by default); returns its process id, for a test that ends it.
inline pid_t startProgram(const std::filesystem::path& programDir, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd = {}, const std::filesystem::path& output = "/dev/null") {
    namespace fs = std::filesystem;
    const fs::path link = programDir / "ambertide";
    if (!fs::exists(fs::symlink_status(link))) fs::create_symlink(fs::absolute(testsupport::programPath()), link);
    std::vector<std::string> argv{fs::absolute(link).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const std::string userConfig = fs::absolute(programDir / "config").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", userConfig.c_str(), 1);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    return pid;
}
#endif

// Sets the file's modification time two hours back, beyond the age below
// which no temporary file is taken as left over.
inline void ageByTwoHours(const std::filesystem::path& file) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(2));
}

// True when the name shows one of the program's own temporary files: hidden,
// so that no folder scan takes it.
inline bool isProgramTemporary(const std::string& name) {
    return name.size() > 1 && name[0] == '.' && name.find(".ambertide-") != std::string::npos;
}

// Runs the built program through a link in programDir, so that it looks for
// its databases there.
inline testsupport::RunResult runAmbertide(const std::filesystem::path& programDir,
                                           const std::vector<std::string>& args,
                                           const std::filesystem::path& cwd) {
    return testsupport::runProgram(programDir, args, cwd);
}

// The banner and usage text, character for character.
inline const std::string& usageText() {
    static const std::string text =
        "###################\n"
        "# ambertide v1.20 #\n"
        "###################\n"
        "Program converts Leica M8 RAW+JPEG pairs to DNG.\n"
        "\n"
        "Usage: ambertide -par1 val1 -par2 val2 ...\n"
        "\n"
        "Par  [vals]/<opt>  meaning                           {defval}:\n"
        "\n"
        "-i   [folder/file] input                             {working folder}\n"
        "-o   [folder]      output                            {input folder}\n"
        "-a                 all subfolders\n"
        "-v                 verbose\n"
        "-r                 refresh: overwrite existing DNG\n"
        "-p                 preview image in DNG\n"
        "-e                 colour previews from camera JPG\n"
        "-z                 lossless compressed raw image\n"
        "-b   <val>         blacklevel set                    {val=92}\n"
        "-l   <6bit>        lens exif fix                     {code from exif}\n"
        "-s                 sensor errors fix\n"
        "-sd                sensor darkfield creation\n"
        "-st                sensor test pixel line fix\n"
        "-sb                sensor darkfield row estimation\n"
        "-f                 flat field as gain maps\n"
        "-fb                flat field baked into samples\n"
        "-fd                flat field creation\n"
        "-c                 alternative camera calibration\n"
        "-j   <n>           images converted at once          {processors, at most 8}\n"
        "-h, --help         this text\n"
        "--verify           check DNG raw data, PATH...\n"
        "--version          program version\n"
        "\n"
        "Questions, suggestions and bug reports: see README.md of the source.\n"
        "MIT licence: free to use and share; provided as is, without any warranty.\n"
        "\n";
    return text;
}

}  // namespace clitest
