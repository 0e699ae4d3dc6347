// Measures what each job of the program costs against its floor: what merely
// moving the same bytes costs on the same machine in the same run. Every job
// and its floor command run in turns (job, floor, job, floor, ...) so that
// machine noise hits both alike; the bench prints one row per job with the
// median wall time, its ratio to the floor, the processor time, and the peak
// resident memory of the program and its ratio to the input size.
//
//   ambertide-bench [--runs N] [--program PATH] [--only TEXT]... [--keep] [--flushed-floors]
//
//   --runs N        timed runs of each job and of its floor (default 5), after
//                   one untimed run of each that warms the page cache
//   --program PATH  the program to measure (default: ambertide beside the bench)
//   --only TEXT     only the jobs whose name contains TEXT (may be repeated)
//   --keep          keep the temporary folder and print where it is
//   --flushed-floors every cat also flushes its file to the disk (`sync FILE`),
//                   as the program does before it renames a finished file
//
// Floors: a conversion's floor is `cat NAME.RAW NAME.JPG > out`, a repair's
// `cat NAME.DNG > out`, run through /bin/sh into the same output folder; a
// folder's floor is one shell loop of such cats. A job with options is
// compared with the plain job, and its row says how many floors of the plain
// job's cat the options add: (job - plain) / cat.
// A line after the table gives each such row's time as a multiple of the
// plain job's, and for the -z rows (lossless compression of a smooth picture,
// of one with photon noise and of a repair) one more run of the job and of
// the plain job compares the sizes of the files they write.
//
// Before each run the output folder is emptied and the file system synced,
// outside the timed part, so that every run starts alike. A run counts as
// failed unless it exits with 0 and leaves every file it is meant to write.
// Peak memory is the child's own maximum resident size (wait4); the input
// files are written by a separate process so that the bench itself stays
// small when it starts a child.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testdata/CameraDng.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"
#include "testdata/Scenes.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolderImages = 20;

// Set by an interrupt or a closed output: the bench stops after the running
// command and still removes its temporary folder (nearly a gigabyte).
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &action, nullptr);
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// One timed command: what it runs, the folder it writes into, and the files
// it must leave there.
struct Command {
    std::string label;
    std::vector<std::string> argv;
    fs::path outputDir;
    std::vector<fs::path> outputs;
};

// One row of the table.
struct Job {
    std::string name;
    Command job;
    Command floor;
    // Set when the floor is the plain job: the row then gives the options'
    // cost in units of this cat floor.
    std::optional<Command> unit;
    uint64_t inputBytes = 0;  // one image's input, also for the folder jobs
    // Set for a job whose file differs in size from the plain job's (-z):
    // the sizes of both are printed after the table.
    bool compareSize = false;
};

struct Options {
    int runs = 5;
    fs::path program;
    std::vector<std::string> only;
    bool keep = false;
    bool flushedFloors = false;
};

void emptyFolder(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

bool outputsExist(const Command& cmd) {
    for (const auto& file : cmd.outputs) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0) return false;
    }
    return true;
}

double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

Sample runOnce(const Command& cmd) {
    emptyFolder(cmd.outputDir);
    ::sync();
    std::vector<std::string> args = cmd.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);  // the child must not repeat what is still buffered

    Sample s;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    pid_t waited = -1;
    if (pid > 0)
        do waited = ::wait4(pid, &status, 0, &ru);
        while (waited < 0 && errno == EINTR);
    const auto end = std::chrono::steady_clock::now();
    s.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    s.cpuMs = milliseconds(ru.ru_utime) + milliseconds(ru.ru_stime);
    s.maxRssKb = ru.ru_maxrss;
    s.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && outputsExist(cmd);
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
    double wallMs = 0;
    double cpuMs = 0;
    long maxRssKb = 0;
    int failures = 0;
};

Summary summarize(const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    Summary sum;
    for (const auto& s : samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
        sum.maxRssKb = std::max(sum.maxRssKb, s.maxRssKb);
        if (!s.ok) ++sum.failures;
    }
    sum.wallMs = median(wall);
    sum.cpuMs = median(cpu);
    return sum;
}

struct RowResult {
    Summary job, floor, unit;
};

// Warms every command once, then runs them in turns.
RowResult measure(const Job& job, int runs) {
    std::vector<const Command*> turn{&job.job, &job.floor};
    if (job.unit) turn.push_back(&*job.unit);
    std::vector<std::vector<Sample>> samples(turn.size());
    for (const Command* cmd : turn) (void)runOnce(*cmd);
    for (int r = 0; r < runs && !stopRequested; ++r)
        for (size_t c = 0; c < turn.size(); ++c) samples[c].push_back(runOnce(*turn[c]));
    RowResult result;
    result.job = summarize(samples[0]);
    result.floor = summarize(samples[1]);
    if (job.unit) result.unit = summarize(samples[2]);
    return result;
}

constexpr double kMiB = 1024.0 * 1024.0;

void printHeader() {
    std::printf("%-24s %8s %8s  %-18s %8s %13s %8s %7s %7s %5s\n", "job", "wall ms", "cpu ms", "floor", "floor ms",
                "vs floor", "peak MiB", "in MiB", "peak/in", "fails");
}

void printRow(const Job& job, const RowResult& r) {
    char versus[32];
    if (job.unit) {
        const double added = r.unit.wallMs > 0 ? (r.job.wallMs - r.floor.wallMs) / r.unit.wallMs : 0;
        std::snprintf(versus, sizeof versus, "%+.2f floors", added);
    } else {
        std::snprintf(versus, sizeof versus, "%.2fx", r.floor.wallMs > 0 ? r.job.wallMs / r.floor.wallMs : 0);
    }
    const double peakMiB = static_cast<double>(r.job.maxRssKb) / 1024.0;
    const double inMiB = static_cast<double>(job.inputBytes) / kMiB;
    const int failures = r.job.failures + r.floor.failures + r.unit.failures;
    std::printf("%-24s %8.1f %8.1f  %-18s %8.1f %13s %8.1f %7.1f %6.2fx %5d\n", job.name.c_str(), r.job.wallMs,
                r.job.cpuMs, job.floor.label.c_str(), r.floor.wallMs, versus, peakMiB, inMiB,
                inMiB > 0 ? peakMiB / inMiB : 0, failures);
    std::fflush(stdout);
}

void printUnitNote(const Job& job, const RowResult& r) {
    std::printf("  %s: (%.1f - %.1f) / %.1f ms of %s; %.2fx the time of %s\n", job.name.c_str(), r.job.wallMs,
                r.floor.wallMs, r.unit.wallMs, job.unit->label.c_str(),
                r.floor.wallMs > 0 ? r.job.wallMs / r.floor.wallMs : 0, job.floor.label.c_str());
}

// The bytes a command leaves in its files, from one more run of it.
std::optional<uint64_t> outputBytes(const Command& cmd) {
    if (!runOnce(cmd).ok) return std::nullopt;
    uint64_t bytes = 0;
    for (const auto& file : cmd.outputs) bytes += fs::file_size(file);
    return bytes;
}

// The file of the job against the file of the plain job it is compared with.
void printSizeNote(const Job& job) {
    const auto size = outputBytes(job.job), plain = outputBytes(job.floor);
    if (!size || !plain) {
        std::printf("  %s: size not measured (a run failed)\n", job.name.c_str());
        return;
    }
    std::printf("  %s: %.1f%% of the size of %s (%llu of %llu bytes)\n", job.name.c_str(),
                *plain > 0 ? 100.0 * double(*size) / double(*plain) : 0, job.floor.label.c_str(),
                static_cast<unsigned long long>(*size), static_cast<unsigned long long>(*plain));
}

std::string quoted(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Command shellCommand(std::string label, const std::string& script, const fs::path& outputDir,
                     std::vector<fs::path> outputs) {
    return {std::move(label), {"/bin/sh", "-c", script}, outputDir, std::move(outputs)};
}

// The folders and files every job works on.
struct Layout {
    fs::path work;
    fs::path program;      // link to the program beside sensdb.ini
    fs::path one, out;     // one pair, and the conversion's output folder
    fs::path photon;       // one pair of a scene with photon noise (output into out)
    fs::path camera;       // one pair whose JPG is the camera's full-size picture (output into out)
    fs::path dngs, rep;    // one camera DNG, and the repair's output folder
    fs::path many, outMany;  // the folder of pairs, and its output folder
    std::string pairName = "L1000001";
    std::string dngName = "L1000002";
    std::string photonName = "L1000003";
    std::string cameraName = "L1000004";
    std::string folderName(int i) const { return "L10001" + std::string(i < 10 ? "0" : "") + std::to_string(i); }
};

// Every camera gets dark levels and a pixel line so that the sensor
// corrections really run.
std::string sensorDatabase() {
    std::string levels;
    for (int c = 0; c < fixtures::kRawWidth; ++c) levels += "LevelCorrection = " + std::to_string((c % 7) * 0.5) + "\n";
    std::string cams;
    for (uint32_t serial : {fixtures::MakerNoteValues{}.serialNumber, fixtures::CameraDngValues{}.serialNumber})
        cams += "[" + std::to_string(serial) + "]\nLine = 1000\nLine = 10\nLine = 1000\nLine = 2000\n" + levels;
    return cams;
}

bool writeInputs(const Layout& at) {
    std::ofstream(at.program.parent_path() / "sensdb.ini", std::ios::binary) << sensorDatabase();
    fixtures::PairSpec photon;
    photon.raw.image = fixtures::sceneFill(fixtures::Scene::PhotonNoise);
    fixtures::PairSpec camera;
    camera.jpeg.picture = fixtures::cameraPictureJpeg();
    if (!fixtures::writePair(at.one, at.pairName, fixtures::PairSpec{}) ||
        !fixtures::writePair(at.photon, at.photonName, photon) ||
        !fixtures::writePair(at.camera, at.cameraName, camera) ||
        !fixtures::writeCameraDng(at.dngs / (at.dngName + ".DNG")))
        return false;
    for (int i = 1; i <= kFolderImages; ++i)
        for (const char* ext : {".RAW", ".JPG"})
            fs::copy_file(at.one / (at.pairName + ext), at.many / (at.folderName(i) + ext));
    return true;
}

// Writes the inputs in a child process: the fixture writer's large buffers
// must not stay in the bench, whose resident pages every child starts with.
bool writeInputsApart(const Layout& at) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) _exit(writeInputs(at) ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Layout makeLayout(const fs::path& work, const fs::path& program) {
    Layout at;
    at.work = work;
    at.one = work / "pair";
    at.out = work / "pair-out";
    at.photon = work / "photon";
    at.camera = work / "camera";
    at.dngs = work / "dng";
    at.rep = work / "dng-out";
    at.many = work / "folder";
    at.outMany = work / "folder-out";
    for (const auto& dir : {work / "bin", at.one, at.out, at.photon, at.camera, at.dngs, at.rep, at.many, at.outMany})
        fs::create_directories(dir);
    at.program = work / "bin" / "ambertide";
    fs::create_symlink(program, at.program);
    return at;
}

std::vector<Job> makeJobs(const Layout& at, bool flushedFloors) {
    const fs::path raw = at.one / (at.pairName + ".RAW"), jpg = at.one / (at.pairName + ".JPG");
    const fs::path dng = at.dngs / (at.dngName + ".DNG");
    const fs::path converted = at.out / (at.pairName + ".DNG"), repaired = at.rep / (at.dngName + ".DNG");
    const uint64_t pairBytes = fs::file_size(raw) + fs::file_size(jpg), dngBytes = fs::file_size(dng);

    const fs::path photonRaw = at.photon / (at.photonName + ".RAW"), photonJpg = at.photon / (at.photonName + ".JPG");
    const fs::path photonConverted = at.out / (at.photonName + ".DNG");
    auto convertFrom = [&](const fs::path& dir, const std::string& name, std::string label,
                           std::vector<std::string> extra) {
        std::vector<std::string> argv{at.program.string(), "-i", (dir / name).string(),
                                      "-o", at.out.string() + "/", "-r"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return Command{std::move(label), argv, at.out, {at.out / (name + ".DNG")}};
    };
    auto convert = [&](std::string label, std::vector<std::string> extra) {
        return convertFrom(at.one, at.pairName, std::move(label), std::move(extra));
    };
    auto convertPhoton = [&](std::string label, std::vector<std::string> extra) {
        return convertFrom(at.photon, at.photonName, std::move(label), std::move(extra));
    };
    const fs::path cameraRaw = at.camera / (at.cameraName + ".RAW"), cameraJpg = at.camera / (at.cameraName + ".JPG");
    const fs::path cameraConverted = at.out / (at.cameraName + ".DNG");
    auto convertCamera = [&](std::string label, std::vector<std::string> extra) {
        return convertFrom(at.camera, at.cameraName, std::move(label), std::move(extra));
    };
    auto repair = [&](std::string label, std::vector<std::string> extra) {
        std::vector<std::string> argv{at.program.string(), "-i", dng.string(), "-o", at.rep.string() + "/", "-r"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return Command{std::move(label), argv, at.rep, {repaired}};
    };
    std::vector<fs::path> folderOutputs;
    for (int i = 1; i <= kFolderImages; ++i) folderOutputs.push_back(at.outMany / (at.folderName(i) + ".DNG"));
    auto convertFolder = [&](std::string label, std::vector<std::string> extra) {
        std::vector<std::string> argv{at.program.string(), "-i", at.many.string() + "/",
                                      "-o", at.outMany.string() + "/", "-r"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return Command{std::move(label), argv, at.outMany, folderOutputs};
    };

    // A cat into `target`, flushed when the floors are to flush.
    auto catInto = [&](const std::string& sources, const std::string& target) {
        return "cat " + sources + " > " + target + (flushedFloors ? " && sync " + target : std::string());
    };
    const std::string flushed = flushedFloors ? "+sync" : "";
    const Command catPair = shellCommand("cat RAW JPG" + flushed,
                                         catInto(quoted(raw) + " " + quoted(jpg), quoted(converted)), at.out,
                                         {converted});
    const Command catPhoton =
        shellCommand("cat RAW JPG" + flushed,
                     catInto(quoted(photonRaw) + " " + quoted(photonJpg), quoted(photonConverted)), at.out,
                     {photonConverted});
    const Command catCamera =
        shellCommand("cat RAW JPG" + flushed,
                     catInto(quoted(cameraRaw) + " " + quoted(cameraJpg), quoted(cameraConverted)), at.out,
                     {cameraConverted});
    const Command catDng =
        shellCommand("cat DNG" + flushed, catInto(quoted(dng), quoted(repaired)), at.rep, {repaired});
    const Command catLoop = shellCommand(
        std::to_string(kFolderImages) + " x cat loop" + flushed,
        "for f in " + quoted(at.many) + "/*.RAW; do n=${f##*/}; n=${n%.RAW}; " +
            catInto("\"$f\" " + quoted(at.many) + "/\"$n\".JPG", quoted(at.outMany) + "/\"$n\".DNG") + "; done",
        at.outMany, folderOutputs);
    const Command plainConvert = convert("convert", {});
    const Command plainRepair = repair("repair", {});
    const Command plainPhoton = convertPhoton("convert photon", {});
    const Command plainCamera = convertCamera("convert camera JPG", {});
    const uint64_t cameraPairBytes = fs::file_size(cameraRaw) + fs::file_size(cameraJpg);

    return {
        {"convert", plainConvert, catPair, std::nullopt, pairBytes},
        {"convert -p -b", convert("convert -p -b", {"-p", "-b"}), plainConvert, catPair, pairBytes},
        {"convert -s", convert("convert -s", {"-s"}), plainConvert, catPair, pairBytes},
        {"convert -s -sb", convert("convert -s -sb", {"-s", "-sb"}), plainConvert, catPair, pairBytes},
        // Lossless compression (-z) of the smooth scene and of one with
        // photon noise, as real pictures have.
        {"convert -z", convert("convert -z", {"-z"}), plainConvert, catPair, pairBytes, true},
        {"convert photon", plainPhoton, catPhoton, std::nullopt, pairBytes},
        {"convert photon -z", convertPhoton("convert photon -z", {"-z"}), plainPhoton, catPhoton, pairBytes, true},
        // The colour preview (-e) from a full-size camera JPEG: the file grows
        // by the JPEG's size.
        {"convert camera JPG", plainCamera, catCamera, std::nullopt, cameraPairBytes},
        {"convert camera JPG -e", convertCamera("convert camera JPG -e", {"-e"}), plainCamera, catCamera,
         cameraPairBytes, true},
        {"repair", plainRepair, catDng, std::nullopt, dngBytes},
        {"repair -s", repair("repair -s", {"-s"}), plainRepair, catDng, dngBytes},
        {"repair -z", repair("repair -z", {"-z"}), plainRepair, catDng, dngBytes, true},
        {"folder of 20, -j 1", convertFolder("folder -j 1", {"-j", "1"}), catLoop, std::nullopt, pairBytes},
        {"folder of 20, default", convertFolder("folder", {}), catLoop, std::nullopt, pairBytes},
    };
}

bool selected(const Job& job, const std::vector<std::string>& only) {
    if (only.empty()) return true;
    return std::any_of(only.begin(), only.end(),
                       [&](const std::string& text) { return job.name.find(text) != std::string::npos; });
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(' ', colon + 1));
        }
    return "unknown processor";
}

int usage() {
    std::printf("usage: ambertide-bench [--runs N] [--program PATH] [--only TEXT]... [--keep] [--flushed-floors]\n");
    return 2;
}

bool parseArguments(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue) opt.runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && hasValue) opt.program = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && hasValue) opt.only.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep")) opt.keep = true;
        else if (!std::strcmp(argv[i], "--flushed-floors")) opt.flushedFloors = true;
        else return false;
    }
    if (opt.program.empty()) opt.program = fs::path(argv[0]).parent_path() / "ambertide";
    return true;
}

fs::path makeWorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "ambertide-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

int runBench(const Options& opt, const fs::path& work) {
    const Layout at = makeLayout(work, fs::absolute(opt.program));
    if (!writeInputsApart(at)) {
        std::printf("cannot write the benchmark files\n");
        return 1;
    }
    std::printf("%s, %u cores, page cache warm; medians of %d runs%s\n", cpuModel().c_str(),
                std::thread::hardware_concurrency(), opt.runs, opt.flushedFloors ? "; floors flush their files" : "");
    printHeader();
    std::vector<std::pair<const Job*, RowResult>> unitRows;
    const std::vector<Job> jobs = makeJobs(at, opt.flushedFloors);
    int failures = 0;
    for (const Job& job : jobs) {
        if (!selected(job, opt.only)) continue;
        const RowResult r = measure(job, opt.runs);
        if (stopRequested) break;  // a row of interrupted runs would mislead
        printRow(job, r);
        failures += r.job.failures + r.floor.failures + r.unit.failures;
        if (job.unit) unitRows.emplace_back(&job, r);
    }
    for (const auto& [job, r] : unitRows) printUnitNote(*job, r);
    for (const auto& [job, r] : unitRows)
        if (job->compareSize && !stopRequested) printSizeNote(*job);
    if (stopRequested) std::printf("stopped\n");
    return failures || stopRequested ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parseArguments(argc, argv, opt)) return usage();
    if (!fs::exists(opt.program)) {
        std::printf("program not found: %s\n", opt.program.c_str());
        return 2;
    }
    stopOnSignals();
    const fs::path work = makeWorkFolder();
    if (work.empty()) {
        std::printf("cannot create a temporary folder\n");
        return 1;
    }
    int status = 1;
    try {
        status = runBench(opt, work);
    } catch (const std::exception& e) {
        std::printf("benchmark stopped: %s\n", e.what());
    }
    if (opt.keep) {
        std::printf("files kept in %s\n", work.c_str());
    } else {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return status;
}
