// Measures what each job of the program costs against its floors: what merely
// moving the same bytes costs on the same machine in the same run. Every job
// and its floor commands run in turns (job, floors, job, floors, ...) so that
// machine noise hits them alike; the bench prints one row per job with the
// median wall time, the processor time, the floors and the job's ratio to
// them, the same job with its files on a tmpfs (processor time without the
// disk), and the peak resident memory of the program and its ratio to the
// input size.
//
//   ambertide-bench [--runs N] [--program PATH] [--only TEXT]... [--keep]
//
//   --runs N        timed runs of each command (default 5), after one
//                   untimed run of each that warms the page cache
//   --program PATH  the program to measure (default: ambertide beside the bench)
//   --only TEXT     only the jobs whose name contains TEXT (may be repeated)
//   --keep          keep the temporary folders and print where they are
//
// Floors: a conversion's cat floor is `cat NAME.RAW NAME.JPG > out`, a
// repair's `cat NAME.DNG > out`, into the same output folder, cat started
// as the program is (forked and executed by the bench, which opens its
// output; no shell); a folder's is one process of the bench that does each
// image's cat as cat does (`ambertide-bench --cat TARGET SOURCE... [--and
// TARGET SOURCE...]`), as the program converts the folder in one. The durable floor
// writes the same bytes the way the program writes its files: into a
// temporary file beside the target, flushed to the disk, then renamed over
// the target (the bench itself does this, started as
// `ambertide-bench --write-durably TARGET SOURCE... [--and TARGET SOURCE...]`).
// The tmpfs columns run the job and its cat floor once more with every file
// on a tmpfs that the bench mounts for the run (as root), or else in
// /dev/shm: there writing costs no disk, and what is left is processor time.
// A job with options is also run beside the plain job; a line after the
// table gives its time as a multiple of the plain job's on the disk and on
// the tmpfs, and the processor time the options add there. For the -z rows
// one more run of the job and of the plain job compares the sizes of the
// files they write.
//
// Before each run the output folder is emptied and the file system synced,
// outside the timed part, so that every run starts alike. A run counts as
// failed unless it exits with 0 and leaves every file it is meant to write.
// Peak memory is the child's own maximum resident size (wait4); the input
// files are written by a separate process so that the bench itself stays
// small when it starts a child.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include <thread>
#include <vector>

#include "testdata/CameraDng.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"
#include "testdata/Scenes.h"
#include "testdata/SensorDatabaseText.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolderImages = 20;

// Set by an interrupt or a closed output: the bench stops after the running
// command and still removes its temporary folders (nearly a gigabyte each).
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &action, nullptr);
}

// ---- the durable floor: a writer of the same bytes as the program's ----

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool copyInto(int out, const std::string& source, std::vector<char>& block) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        if (!writeAll(out, block.data(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

// The sources one after another into a temporary file beside target,
// flushed, then renamed over target.
bool writeDurably(const fs::path& target, const std::vector<std::string>& sources) {
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".bench-XXXXXX")).string();
    const int out = ::mkstemp(temporary.data());
    if (out < 0) return false;
    std::vector<char> block(1 << 20);
    bool ok = true;
    for (const std::string& source : sources) ok = ok && copyInto(out, source, block);
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

// One source appended to out as GNU cat copies it: inside the system
// (copy_file_range), or read and written where the system cannot.
bool copyLikeCat(int out, const std::string& source, std::vector<char>& block) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool copiedAny = false, ok = true;
    for (;;) {
        const ssize_t got = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (got > 0) copiedAny = true;
        else if (got < 0 && errno == EINTR) continue;
        else {
            ok = got == 0;
            break;
        }
    }
    ::close(in);
    if (ok || copiedAny) return ok;
    block.resize(1 << 20);
    return copyInto(out, source, block);
}

// The folder's cat floor: `cat SOURCE... > TARGET` for many targets in one
// process, as the program converts a folder in one; the target opened as a
// shell's redirection opens it.
bool catInto(const fs::path& target, const std::vector<std::string>& sources) {
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;
    std::vector<char> block;
    bool ok = true;
    for (const std::string& source : sources) ok = ok && copyLikeCat(out, source, block);
    ok = ::close(out) == 0 && ok;
    return ok;
}

// --write-durably or --cat, then TARGET SOURCE... [--and TARGET SOURCE...]:
// each target written from its sources by write.
int writeTargetsMain(int argc, char** argv, bool (*write)(const fs::path&, const std::vector<std::string>&)) {
    for (int i = 2; i < argc;) {
        const fs::path target = argv[i++];
        std::vector<std::string> sources;
        while (i < argc && std::strcmp(argv[i], "--and") != 0) sources.push_back(argv[i++]);
        if (i < argc) ++i;
        if (sources.empty() || !write(target, sources)) return 1;
    }
    return 0;
}

// ---- running and timing commands ----

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    long maxRssKb = 0;
    bool ok = false;
};

// One timed command: what it runs, the folder it writes into, and the files
// it must leave there. Its standard output goes to /dev/null, or, for a cat
// floor, into its target, opened by the bench as a shell's `>` opens it.
struct Command {
    std::string label;
    std::vector<std::string> argv;
    fs::path outputDir;
    std::vector<fs::path> outputs;
    fs::path standardOutput;
};

// One row of the table, on one set of folders.
struct Job {
    std::string name;
    Command job;
    std::optional<Command> plain;  // for a job with options: the plain job it is compared with
    Command cat;
    Command durable;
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
    const std::string output = cmd.standardOutput.empty() ? "/dev/null" : cmd.standardOutput.string();
    std::fflush(stdout);  // the child must not repeat what is still buffered

    // Every command, the program and its floors alike, is started the same
    // way: forked and executed by the bench, no shell between.
    Sample s;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) _exit(127);
        ::close(fd);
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

// What one job's commands measured, on the disk and on the tmpfs.
struct RowResult {
    Summary job, plain, cat, durable;
    std::optional<Summary> tmpfsJob, tmpfsPlain, tmpfsCat;

    [[nodiscard]] int failures() const {
        int n = job.failures + plain.failures + cat.failures + durable.failures;
        for (const auto& s : {tmpfsJob, tmpfsPlain, tmpfsCat})
            if (s) n += s->failures;
        return n;
    }
};

// Warms every command once, then runs them in turns: the job, its plain job,
// its floors, and the same on the tmpfs.
RowResult measure(const Job& job, const Job* tmpfs, int runs) {
    std::vector<const Command*> turn{&job.job, &job.cat, &job.durable};
    if (job.plain) turn.push_back(&*job.plain);
    const size_t onDisk = turn.size();
    if (tmpfs) {
        turn.push_back(&tmpfs->job);
        turn.push_back(&tmpfs->cat);
        if (tmpfs->plain) turn.push_back(&*tmpfs->plain);
    }
    std::vector<std::vector<Sample>> samples(turn.size());
    for (const Command* cmd : turn) (void)runOnce(*cmd);
    for (int r = 0; r < runs && !stopRequested; ++r)
        for (size_t c = 0; c < turn.size(); ++c) samples[c].push_back(runOnce(*turn[c]));
    RowResult result;
    result.job = summarize(samples[0]);
    result.cat = summarize(samples[1]);
    result.durable = summarize(samples[2]);
    if (job.plain) result.plain = summarize(samples[3]);
    if (tmpfs) {
        result.tmpfsJob = summarize(samples[onDisk]);
        result.tmpfsCat = summarize(samples[onDisk + 1]);
        if (tmpfs->plain) result.tmpfsPlain = summarize(samples[onDisk + 2]);
    }
    return result;
}

constexpr double kMiB = 1024.0 * 1024.0;

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

void printHeader() {
    std::printf("%-22s %8s %8s %8s %8s %7s %7s | %8s %8s %8s %7s | %8s %7s %5s\n", "", "disk:", "", "cat", "durable",
                "vs", "vs", "tmpfs:", "", "cat", "vs", "peak", "peak/", "");
    std::printf("%-22s %8s %8s %8s %8s %7s %7s | %8s %8s %8s %7s | %8s %7s %5s\n", "job", "wall ms", "cpu ms",
                "floor ms", "floor ms", "cat", "durable", "wall ms", "cpu ms", "floor ms", "cat", "MiB", "in", "fails");
}

void printRow(const Job& job, const RowResult& r) {
    char tmpfs[64] = "";
    if (r.tmpfsJob && r.tmpfsCat)
        std::snprintf(tmpfs, sizeof tmpfs, "%8.1f %8.1f %8.1f %6.2fx", r.tmpfsJob->wallMs, r.tmpfsJob->cpuMs,
                      r.tmpfsCat->wallMs, ratio(r.tmpfsJob->wallMs, r.tmpfsCat->wallMs));
    else
        std::snprintf(tmpfs, sizeof tmpfs, "%35s", "(no tmpfs)");
    const double peakMiB = static_cast<double>(r.job.maxRssKb) / 1024.0;
    const double inMiB = static_cast<double>(job.inputBytes) / kMiB;
    std::printf("%-22s %8.1f %8.1f %8.1f %8.1f %6.2fx %6.2fx | %s | %8.1f %6.2fx %5d\n", job.name.c_str(),
                r.job.wallMs, r.job.cpuMs, r.cat.wallMs, r.durable.wallMs, ratio(r.job.wallMs, r.cat.wallMs),
                ratio(r.job.wallMs, r.durable.wallMs), tmpfs, peakMiB, ratio(peakMiB, inMiB), r.failures());
    std::fflush(stdout);
}

// A job with options against its plain job: on the disk, and on the tmpfs
// with the processor time the options add.
void printPlainNote(const Job& job, const RowResult& r) {
    std::printf("  %s: %.2fx the time of %s", job.name.c_str(), ratio(r.job.wallMs, r.plain.wallMs),
                job.plain->label.c_str());
    if (r.tmpfsJob && r.tmpfsPlain)
        std::printf("; on tmpfs %.2fx, processor time %+.1f ms (%.1f against %.1f ms)",
                    ratio(r.tmpfsJob->wallMs, r.tmpfsPlain->wallMs), r.tmpfsJob->cpuMs - r.tmpfsPlain->cpuMs,
                    r.tmpfsJob->cpuMs, r.tmpfsPlain->cpuMs);
    std::printf("\n");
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
    const auto size = outputBytes(job.job), plain = outputBytes(*job.plain);
    if (!size || !plain) {
        std::printf("  %s: size not measured (a run failed)\n", job.name.c_str());
        return;
    }
    std::printf("  %s: %.1f%% of the size of %s (%llu of %llu bytes)\n", job.name.c_str(),
                *plain > 0 ? 100.0 * double(*size) / double(*plain) : 0, job.plain->label.c_str(),
                static_cast<unsigned long long>(*size), static_cast<unsigned long long>(*plain));
}

// ---- the folders, the files and the jobs ----

// The folders and files every job works on.
struct Layout {
    fs::path work;
    fs::path program;        // link to the program beside sensdb.ini
    fs::path bodiesProgram;  // link to the program beside a sensdb.ini of many bodies
    fs::path bench;          // the bench itself, the durable floor's writer
    fs::path one, out;       // one pair, and the conversion's output folder
    fs::path photon;         // one pair of a scene with photon noise (output into out)
    fs::path camera;         // one pair whose JPG is the camera's full-size picture (output into out)
    fs::path flat;           // one pair of a flat frame of a 28 mm lens (output into out)
    fs::path dngs, rep;      // one camera DNG, and the repair's output folder
    fs::path many, outMany;  // the folder of pairs, and its output folder
    std::string pairName = "L1000001";
    std::string dngName = "L1000002";
    std::string photonName = "L1000003";
    std::string cameraName = "L1000004";
    std::string flatName = "L1000005";
    std::string folderName(int i) const { return "L10001" + std::string(i < 10 ? "0" : "") + std::to_string(i); }
};

// Every camera gets dark levels and a pixel line so that the sensor
// corrections really run.
std::string sensorDatabase() {
    std::string cams;
    for (uint32_t serial : {fixtures::kPairSerialNumber, fixtures::kDngSerialNumber})
        cams += fixtures::sensorSection(serial, {1000, 10, 1000, 2000}, fixtures::kRawWidth,
                                        [](int c) { return std::to_string((c % 7) * 0.5); });
    return cams;
}

// A sensdb.ini of kDatabaseBodies calibrated bodies, the fixture's camera
// last: a run reads its camera's lines and skips the other bodies'.
constexpr int kDatabaseBodies = 600;
std::string manyBodiesDatabase() {
    std::string text;
    for (int body = 0; body < kDatabaseBodies - 1; ++body)
        text += fixtures::sensorSection(4000000 + uint32_t(body), {}, fixtures::kRawWidth,
                                        [](int c) { return std::to_string((c % 11) * 0.25); });
    return text + sensorDatabase();
}

// The flat field of the pairs' lens (code 100001) at f/4, the stop of the
// pairs: a falloff of the corners by about a stop, on the measurement's grid.
std::string flatDatabase() {
    std::string text = "[" + std::to_string(fixtures::kPairSerialNumber) + " 100001 f/4]\nCamera = " +
                       std::to_string(fixtures::kPairSerialNumber) +
                       "\nLens = 100001\nFNumber = 4\nRows = 23\nColumns = 33\n";
    for (const char* key : {"Red", "GreenRed", "GreenBlue", "Blue"})
        for (int i = 0; i < 23; ++i) {
            text += std::string(key) + " =";
            for (int j = 0; j < 33; ++j) {
                const double v = (i - 11) / 11.0, h = (j - 16) / 16.0;
                text += " " + std::to_string(1.0 + 0.5 * (v * v + h * h));
            }
            text += "\n";
        }
    return text;
}

bool writeInputs(const Layout& at) {
    std::ofstream(at.program.parent_path() / "sensdb.ini", std::ios::binary) << sensorDatabase();
    std::ofstream(at.bodiesProgram.parent_path() / "sensdb.ini", std::ios::binary) << manyBodiesDatabase();
    std::ofstream(at.program.parent_path() / "flatdb.ini", std::ios::binary) << flatDatabase();
    fixtures::PairSpec flat;
    flat.raw.image = fixtures::sceneFill(fixtures::Scene::FlatField);
    flat.exif.makerNote.lensByte = fixtures::kWideLensByte;
    if (!fixtures::writePair(at.flat, at.flatName, flat)) return false;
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

Layout makeLayout(const fs::path& work, const fs::path& program, const fs::path& bench) {
    Layout at;
    at.work = work;
    at.bench = bench;
    at.one = work / "pair";
    at.out = work / "pair-out";
    at.photon = work / "photon";
    at.camera = work / "camera";
    at.flat = work / "flat";
    at.dngs = work / "dng";
    at.rep = work / "dng-out";
    at.many = work / "folder";
    at.outMany = work / "folder-out";
    for (const auto& dir : {work / "bin", at.one, at.out, at.photon, at.camera, at.flat, at.dngs, at.rep, at.many, at.outMany})
        fs::create_directories(dir);
    at.program = work / "bin" / "ambertide";
    fs::create_symlink(program, at.program);
    fs::create_directories(work / "bodies");
    at.bodiesProgram = work / "bodies" / "ambertide";
    fs::create_symlink(program, at.bodiesProgram);
    return at;
}

// The cat of the PATH, as a shell would find it.
std::string catProgram() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / "cat";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return "/bin/cat";
}

// The floors of writing sources into target: by cat, and durably.
struct Floors {
    Command cat;
    Command durable;
};

Floors floorsOf(const Layout& at, const std::string& what, const std::vector<fs::path>& sources,
                const fs::path& target) {
    std::vector<std::string> cat{catProgram()};
    std::vector<std::string> durable{at.bench.string(), "--write-durably", target.string()};
    for (const auto& source : sources) {
        cat.push_back(source.string());
        durable.push_back(source.string());
    }
    return {Command{"cat " + what, cat, target.parent_path(), {target}, target},
            Command{"durable " + what, durable, target.parent_path(), {target}, {}}};
}

std::vector<Job> makeJobs(const Layout& at) {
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
        return Command{std::move(label), argv, at.out, {at.out / (name + ".DNG")}, {}};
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
    const fs::path flatRaw = at.flat / (at.flatName + ".RAW"), flatJpg = at.flat / (at.flatName + ".JPG");
    const fs::path flatConverted = at.out / (at.flatName + ".DNG");
    auto convertFlat = [&](std::string label, std::vector<std::string> extra) {
        return convertFrom(at.flat, at.flatName, std::move(label), std::move(extra));
    };
    auto repair = [&](std::string label, std::vector<std::string> extra) {
        std::vector<std::string> argv{at.program.string(), "-i", dng.string(), "-o", at.rep.string() + "/", "-r"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return Command{std::move(label), argv, at.rep, {repaired}, {}};
    };
    std::vector<fs::path> folderOutputs;
    for (int i = 1; i <= kFolderImages; ++i) folderOutputs.push_back(at.outMany / (at.folderName(i) + ".DNG"));
    auto convertFolder = [&](std::string label, std::vector<std::string> extra) {
        std::vector<std::string> argv{at.program.string(), "-i", at.many.string() + "/",
                                      "-o", at.outMany.string() + "/", "-r"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return Command{std::move(label), argv, at.outMany, folderOutputs, {}};
    };

    const Floors pair = floorsOf(at, "RAW JPG", {raw, jpg}, converted);
    const Floors photon = floorsOf(at, "RAW JPG", {photonRaw, photonJpg}, photonConverted);
    const Floors cameraPair = floorsOf(at, "RAW JPG", {cameraRaw, cameraJpg}, cameraConverted);
    const Floors camera = floorsOf(at, "DNG", {dng}, repaired);
    const Floors flatPair = floorsOf(at, "RAW JPG", {flatRaw, flatJpg}, flatConverted);
    // The folder: one process that does each image's cat, and one durable
    // writer of all, each started once as the program is.
    Floors folder;
    folder.cat = Command{std::to_string(kFolderImages) + " x cat", {at.bench.string(), "--cat"}, at.outMany,
                         folderOutputs, {}};
    folder.durable = Command{std::to_string(kFolderImages) + " x durable", {at.bench.string(), "--write-durably"},
                             at.outMany, folderOutputs, {}};
    for (int i = 1; i <= kFolderImages; ++i) {
        for (Command* floor : {&folder.cat, &folder.durable}) {
            if (i > 1) floor->argv.push_back("--and");
            for (const fs::path& file : {folderOutputs[size_t(i - 1)], at.many / (at.folderName(i) + ".RAW"),
                                         at.many / (at.folderName(i) + ".JPG")})
                floor->argv.push_back(file.string());
        }
    }

    const Command plainConvert = convert("convert", {});
    const auto withProgram = [](Command command, const fs::path& program) {
        command.argv.front() = program.string();
        return command;
    };
    const Command plainRepair = repair("repair", {});
    const Command plainPhoton = convertPhoton("convert photon", {});
    const Command plainCamera = convertCamera("convert camera JPG", {});
    const Command plainFlat = convertFlat("convert flat frame", {});
    const Command plainFolderOneByOne = convertFolder("folder -j 1", {"-j", "1"});
    const Command plainFolder = convertFolder("folder", {});
    const uint64_t cameraPairBytes = fs::file_size(cameraRaw) + fs::file_size(cameraJpg);
    auto row = [](std::string name, Command job, std::optional<Command> plain, const Floors& floors, uint64_t bytes,
                  bool compareSize = false) {
        return Job{std::move(name), std::move(job), std::move(plain), floors.cat, floors.durable, bytes, compareSize};
    };
    std::vector<Job> jobs{
        row("convert", plainConvert, std::nullopt, pair, pairBytes),
        row("convert -p -b", convert("convert -p -b", {"-p", "-b"}), plainConvert, pair, pairBytes),
        row("convert -s", convert("convert -s", {"-s"}), plainConvert, pair, pairBytes),
        row("convert -s -sb", convert("convert -s -sb", {"-s", "-sb"}), plainConvert, pair, pairBytes),
        // The same with a sensdb.ini of 600 bodies (64 MB): the camera's
        // values are found in it.
        row("convert -s, 600 bodies", withProgram(convert("convert -s, 600 bodies", {"-s"}), at.bodiesProgram),
            plainConvert, pair, pairBytes),
        // Lossless compression (-z) of the smooth scene and of one with
        // photon noise, as real pictures have.
        row("convert -z", convert("convert -z", {"-z"}), plainConvert, pair, pairBytes, true),
        row("convert photon", plainPhoton, std::nullopt, photon, pairBytes),
        row("convert photon -z", convertPhoton("convert photon -z", {"-z"}), plainPhoton, photon, pairBytes, true),
        // The colour preview (-e) from a full-size camera JPEG: the file grows
        // by the JPEG's size.
        row("convert camera JPG", plainCamera, std::nullopt, cameraPair, cameraPairBytes),
        row("convert camera JPG -e", convertCamera("convert camera JPG -e", {"-e"}), plainCamera, cameraPair,
            cameraPairBytes, true),
        // The flat field: its gain maps (-f) and its baking (-fb) on the
        // pair, and its measurement (-fd) on a flat frame, whose -s row
        // gives the processor time the last two are held to.
        row("convert -f", convert("convert -f", {"-f"}), plainConvert, pair, pairBytes),
        row("convert -fb", convert("convert -fb", {"-fb"}), plainConvert, pair, pairBytes),
        row("convert flat frame", plainFlat, std::nullopt, flatPair, pairBytes),
        row("convert flat frame -fd", convertFlat("convert flat frame -fd", {"-fd"}), plainFlat, flatPair, pairBytes),
        row("convert flat frame -s", convertFlat("convert flat frame -s", {"-s"}), plainFlat, flatPair, pairBytes),
        row("repair", plainRepair, std::nullopt, camera, dngBytes),
        row("repair -s", repair("repair -s", {"-s"}), plainRepair, camera, dngBytes),
        row("repair -z", repair("repair -z", {"-z"}), plainRepair, camera, dngBytes, true),
        row("folder of 20, -j 1", plainFolderOneByOne, std::nullopt, folder, pairBytes),
        row("folder of 20, default", plainFolder, std::nullopt, folder, pairBytes),
        // With -s every image is held whole: each worker keeps its image
        // buffer from image to image.
        row("folder of 20 -s, -j 1", convertFolder("folder -s -j 1", {"-s", "-j", "1"}), plainFolderOneByOne, folder,
            pairBytes),
        row("folder of 20 -s, default", convertFolder("folder -s", {"-s"}), plainFolder, folder, pairBytes),
        // With -z the images' tiles keep every core busy: the default -j
        // against each number of images at once, whose threads then share
        // the rest; the default must be as fast as the best of them.
        row("folder of 20 -z, default", convertFolder("folder -z", {"-z"}), plainFolder, folder, pairBytes, true),
    };
    for (const char* workers : {"1", "2", "3", "4", "5", "6", "8", "13"})
        jobs.push_back(row(std::string("folder of 20 -z, -j ") + workers,
                           convertFolder(std::string("folder -z -j ") + workers, {"-z", "-j", workers}), plainFolder,
                           folder, pairBytes));
    return jobs;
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

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    if (!(in >> one >> five)) return "unknown";
    return one + " (5 min: " + five + ")";
}

int usage() {
    std::printf("usage: ambertide-bench [--runs N] [--program PATH] [--only TEXT]... [--keep]\n");
    return 2;
}

bool parseArguments(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue) opt.runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--program") && hasValue) opt.program = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && hasValue) opt.only.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep")) opt.keep = true;
        else return false;
    }
    if (opt.program.empty()) opt.program = fs::path(argv[0]).parent_path() / "ambertide";
    return true;
}

fs::path makeFolderIn(const fs::path& parent, const char* name) {
    std::string pattern = (parent / (std::string(name) + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

// The folder of the tmpfs runs: a tmpfs mounted for the run where the bench
// may mount one, else a folder in /dev/shm, else none.
struct TmpfsFolder {
    fs::path path;
    bool mounted = false;
    std::string kind;
};

TmpfsFolder makeTmpfsFolder() {
    TmpfsFolder folder;
    folder.path = makeFolderIn(fs::temp_directory_path(), "ambertide-bench-tmpfs");
    if (!folder.path.empty()) {
        if (::mount("tmpfs", folder.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=3g,mode=0700") == 0) {
            folder.mounted = true;
            folder.kind = "a tmpfs mounted for the run";
            return folder;
        }
        fs::remove(folder.path);
    }
    std::error_code ec;
    folder.path = fs::is_directory("/dev/shm", ec) ? makeFolderIn("/dev/shm", "ambertide-bench") : fs::path();
    folder.kind = folder.path.empty() ? "none" : "/dev/shm (no tmpfs could be mounted)";
    return folder;
}

void removeTmpfsFolder(const TmpfsFolder& folder) {
    if (folder.path.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.path, ec)) fs::remove_all(entry.path(), ec);
    if (folder.mounted) ::umount2(folder.path.c_str(), MNT_DETACH);
    fs::remove(folder.path, ec);
}

fs::path benchPath(const char* argv0) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::absolute(argv0) : self;
}

int runBench(const Options& opt, const fs::path& work, const TmpfsFolder& tmpfs, const fs::path& bench) {
    const fs::path program = fs::absolute(opt.program);
    const Layout at = makeLayout(work, program, bench);
    std::optional<Layout> inTmpfs;
    if (!tmpfs.path.empty()) inTmpfs = makeLayout(tmpfs.path, program, bench);
    if (!writeInputsApart(at) || (inTmpfs && !writeInputsApart(*inTmpfs))) {
        std::printf("cannot write the benchmark files\n");
        return 1;
    }
    std::printf("%s, %u cores, load average %s; page cache warm; medians of %d runs; tmpfs: %s\n",
                cpuModel().c_str(), std::thread::hardware_concurrency(), loadAverage().c_str(), opt.runs,
                tmpfs.kind.c_str());
    printHeader();
    std::vector<std::pair<const Job*, RowResult>> optionRows;
    const std::vector<Job> jobs = makeJobs(at);
    std::vector<Job> tmpfsJobs;
    if (inTmpfs) tmpfsJobs = makeJobs(*inTmpfs);
    int failures = 0;
    for (size_t n = 0; n < jobs.size(); ++n) {
        const Job& job = jobs[n];
        if (!selected(job, opt.only)) continue;
        const RowResult r = measure(job, inTmpfs ? &tmpfsJobs[n] : nullptr, opt.runs);
        if (stopRequested) break;  // a row of interrupted runs would mislead
        printRow(job, r);
        failures += r.failures();
        if (job.plain) optionRows.emplace_back(&job, r);
    }
    for (const auto& [job, r] : optionRows) printPlainNote(*job, r);
    for (const auto& [job, r] : optionRows)
        if (job->compareSize && !stopRequested) printSizeNote(*job);
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    if (stopRequested) std::printf("stopped\n");
    return failures || stopRequested ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--write-durably") == 0) return writeTargetsMain(argc, argv, writeDurably);
    if (argc > 1 && std::strcmp(argv[1], "--cat") == 0) return writeTargetsMain(argc, argv, catInto);
    Options opt;
    if (!parseArguments(argc, argv, opt)) return usage();
    if (!fs::exists(opt.program)) {
        std::printf("program not found: %s\n", opt.program.c_str());
        return 2;
    }
    stopOnSignals();
    const fs::path work = makeFolderIn(fs::temp_directory_path(), "ambertide-bench");
    if (work.empty()) {
        std::printf("cannot create a temporary folder\n");
        return 1;
    }
    const TmpfsFolder tmpfs = makeTmpfsFolder();
    int status = 1;
    try {
        status = runBench(opt, work, tmpfs, benchPath(argv[0]));
    } catch (const std::exception& e) {
        std::printf("benchmark stopped: %s\n", e.what());
    }
    if (opt.keep) {
        std::printf("files kept in %s%s%s\n", work.c_str(), tmpfs.path.empty() ? "" : " and ", tmpfs.path.c_str());
    } else {
        std::error_code ec;
        fs::remove_all(work, ec);
        removeTmpfsFolder(tmpfs);
    }
    return status;
}
