// Measures what a conversion and a repair cost: wall time, processor time
// and peak memory of the program on synthetic camera files, over several
// runs. It writes its files into a temporary folder and removes them.
//
//   ambertide-bench [--runs N] [--program PATH]
//
// The numbers depend on the machine and on its load; compare runs made on
// the same machine. Peak memory is the child process's maximum resident size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/FileIO.h"
#include "testdata/CameraDng.h"
#include "testdata/M8Pair.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed with the object.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ambertide-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    long maxRssKb = 0;
    int status = -1;
};

Sample runOnce(const fs::path& program, const std::vector<std::string>& args) {
    Sample s;
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::fflush(stdout);  // the child must not repeat what is still buffered
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    auto end = std::chrono::steady_clock::now();
    s.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    s.cpuMs = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    s.maxRssKb = ru.ru_maxrss;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    long rss = 0;
    int failures = 0;
    for (const auto& s : samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
        rss = std::max(rss, s.maxRssKb);
        if (s.status != 0) ++failures;
    }
    std::printf("%-28s %10.1f %10.1f %12.1f %6d\n", name, median(wall), median(cpu), static_cast<double>(rss) / 1024.0, failures);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    fs::path program;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && i + 1 < argc) program = argv[++i];
        else {
            std::printf("usage: ambertide-bench [--runs N] [--program PATH]\n");
            return 2;
        }
    }
    if (program.empty()) program = fs::path(argv[0]).parent_path() / "ambertide";
    if (!fs::exists(program)) {
        std::printf("program not found: %s\n", program.c_str());
        return 2;
    }
    program = fs::absolute(program);

    const ScratchFolder scratch;
    const fs::path& work = scratch.path;
    fs::path pairs = work / "pairs";
    fs::path dngs = work / "dngs";
    fs::create_directories(pairs);
    fs::create_directories(dngs);
    // The program folder holds the databases: every camera gets dark levels
    // and a pixel line so that the sensor corrections really run.
    std::string levels;
    for (int c = 0; c < 3968; ++c) levels += "LevelCorrection = " + std::to_string((c % 7) * 0.5) + "\n";
    std::string cams;
    for (uint32_t serial : {fixtures::MakerNoteValues{}.serialNumber, fixtures::CameraDngValues{}.serialNumber})
        cams += "[" + std::to_string(serial) + "]\nLine = 1000\nLine = 10\nLine = 1000\nLine = 2000\n" + levels;
    if (!io::writeFileAtomically((work / "sensdb.ini").string(), cams.data(), cams.size())) {
        std::printf("cannot write the sensor database\n");
        return 1;
    }
    fs::path link = work / "ambertide";
    fs::create_symlink(program, link);

    if (!fixtures::writePair(pairs, "L1000001", fixtures::PairSpec{}) ||
        !fixtures::writeCameraDng(work / "pristine.DNG")) {
        std::printf("cannot write the benchmark files\n");
        return 1;
    }

    struct Scenario {
        const char* name;
        std::vector<std::string> args;
        bool freshDng;  // the repair marks what it fixed: start each run from the camera's file
    };
    const std::string in = pairs.string() + "/";
    const fs::path dng = dngs / "L1000002.DNG";
    const std::vector<Scenario> scenarios = {
        {"convert", {"-i", in, "-r"}, false},
        {"convert -p -b", {"-i", in, "-r", "-p", "-b"}, false},
        {"convert -s", {"-i", in, "-r", "-s"}, false},
        {"convert -s -sb", {"-i", in, "-r", "-s", "-sb"}, false},
        {"repair -r", {"-i", dng.string(), "-r"}, true},
        {"repair -r -s", {"-i", dng.string(), "-r", "-s"}, true},
    };
    std::printf("%-28s %10s %10s %12s %6s\n", "scenario", "wall ms", "cpu ms", "peak MiB", "fails");
    for (const auto& sc : scenarios) {
        std::vector<Sample> samples;
        for (int r = 0; r < runs; ++r) {
            if (sc.freshDng) fs::copy_file(work / "pristine.DNG", dng, fs::copy_options::overwrite_existing);
            samples.push_back(runOnce(link, sc.args));
        }
        report(sc.name, samples);
    }
    return 0;
}
