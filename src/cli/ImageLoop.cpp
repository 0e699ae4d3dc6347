#include "cli/ImageLoop.h"

#include <algorithm>
#include <set>
#include <vector>

#include "cli/InputDiscovery.h"
#include "cli/ProgramPaths.h"
#include "cli/RunSummary.h"
#include "core/OrderedRunner.h"
#include "core/Scheduler.h"
#include "core/ThreadBudget.h"
#include "io/FileNames.h"
#include "io/FileSystem.h"
#include "io/StopRequest.h"

int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console) {
    if (cfg.lensFix && lenses.empty()) return console.error(ErrorCode::LensDbMissing);
    if (cfg.images.empty()) return console.error(ErrorCode::Usage);
    return 0;
}

namespace {

// True when the DNG an image would write is the camera DNG it reads.
bool isItsOwnOutput(const ImageJob& job) {
    if (job.outputFolder() != job.entry.folder) return false;
    // Where names differ not by case the DNG may be the input spelled otherwise.
    const std::optional<std::string> spelling = io::entrySpelling(job.entry.folder, job.dngName());
    return spelling && *spelling == job.entry.name;
}

// An image skipped because its DNG exists; a camera DNG that is its own
// output gets the advice that says how to repair it.
ImageResult skippedExisting(const ImageJob& job, bool conversion) {
    ImageResult result = ImageResult::skipped();
    if (!conversion && isItsOwnOutput(job)) result.advice = Advice::InputIsItsOwnOutput;
    return result;
}

// What the run says once after the first image that calls for it.
const char* adviceText(Advice advice) {
    switch (advice) {
    case Advice::None: break;
    case Advice::InputIsItsOwnOutput:
        return "That DNG is the input itself: -r repairs it in place, -o FOLDER writes the repaired copy there.\n";
    case Advice::FolderNotWritable: return "The folder cannot be written: give an output folder with -o.\n";
    }
    return "";
}

ImageResult processImage(ImageJob job, const ImageBranches& branches, const std::optional<std::string>& refusal) {
    const bool conversion = isRawName(job.entry.name);
    // A folder that may not be searched hides whether the DNG is there:
    // that is no DNG that exists, and nothing can be written there either.
    if (io::fileKind(job.dngPath()) == io::FileKind::Unknown) {
        job.console.error(ErrorCode::OutputFolderNotMade, job.outputFolder(), io::lastErrorText());
        return ImageResult::failed(conversion ? ImageWork::Conversion : ImageWork::Repair,
                                   ErrorCode::OutputFolderNotMade);
    }
    // Whatever it is and whoever may read it: without -r nothing there is touched.
    if (!job.cfg.refresh && io::exists(job.dngPath())) {
        // With its subfolder, as the progress line: two folders of a card
        // may hold the same name.
        job.console.printf("File %s already exists!\n", (job.entry.subfolder + job.dngName()).c_str());
        // A calibration measures the pair whatever became of its DNG before.
        if (!((job.cfg.darkFieldCreate || job.cfg.flatFieldCreate) && conversion))
            return skippedExisting(job, conversion);
        job.keepsDng = true;
    }
    // Another picture is where the DNG would go (the run's plan found it).
    if (refusal) {
        job.console.error(ErrorCode::WouldReplacePicture, job.dngName(), *refusal);
        return ImageResult::failed(conversion ? ImageWork::Conversion : ImageWork::Repair,
                                   ErrorCode::WouldReplacePicture);
    }
    // Below the output folder the input's subfolders are made as the first
    // image of each needs them.
    if (!job.entry.subfolder.empty() && !createFolderFor(job.dngPath())) {
        // The system's words: a file in the way, a card pulled out, a name
        // the file system does not allow.
        job.console.error(ErrorCode::OutputFolderNotMade, job.outputFolder(), io::lastErrorText());
        return ImageResult::failed(conversion ? ImageWork::Conversion : ImageWork::Repair,
                                   ErrorCode::OutputFolderNotMade);
    }
    const ImageBranch branch = conversion ? branches.conversion : branches.repair;
    // An image must not end the run, whatever goes wrong while it is
    // handled: an exception (memory exhausted by one file, say) becomes the
    // image's error line, and its DNG is not written.
    try {
        return branch(job);
    } catch (...) {
        job.console.endLine();
        job.console.error(ErrorCode::DngWriteFailed, job.dngName());
        return ImageResult::failed(conversion ? ImageWork::Conversion : ImageWork::Repair, ErrorCode::DngWriteFailed);
    }
}

// The shell's status of a process that a signal ended: 128 + the signal's
// number, SIGINT 2 and SIGTERM 15 (on Windows too, for the same scripts).
int stopExitStatus(io::StopRequest stop) { return stop == io::StopRequest::Interrupt ? 130 : 143; }

// What one image's run left: its lines and its result.
struct ImageRun {
    std::string output;
    ImageResult result;
};

}  // namespace

unsigned imageWorkers(const RunConfig& cfg, const OutputPlan& plan) {
    // A calibration takes exactly one image and may end the run; images that
    // share a DNG must keep their order. Both run one after the other.
    if (cfg.darkFieldCreate || cfg.flatFieldCreate || plan.anyShared()) return 1;
    return std::max(cfg.workers, 1u);
}

int processImages(const RunConfig& cfg, const LensDatabase& lenses, SensorDatabase& sensors, Console& console,
                  const ImageBranches& branches, FlatDatabase* flats) {
    const size_t total = cfg.images.size();
    // The sensor database is read once for the run (only a calibration
    // writes it, and a calibration is the run's only image). Each image
    // writes its lines into a buffer of its own and works on its own copy of
    // the database; the lens database is only read.
    if (cfg.sensorFix) (void)sensors.loadOnce();
    FlatDatabase noFlats;
    if (flats == nullptr) flats = &noFlats;
    if (cfg.flatFieldApply || cfg.flatFieldBake) (void)flats->loadOnce();
    const OutputPlan plan = planOutputs(cfg);
    // The run's threads, started once: they work on the images and on
    // every image's steps, taking work from whichever image has some.
    const unsigned processors = cfg.processors != 0 ? cfg.processors : io::usableProcessors();
    const ThreadBudget budget = threadBudget(processors, imageWorkers(cfg, plan), total);
    Scheduler scheduler(budget.threads);
    RunConfig imageCfg = cfg;
    imageCfg.write.scheduler = &scheduler;
    std::vector<ImageRun> runs(total);
    std::vector<WorkerBuffers> buffers(std::max(budget.workers, 1u));
    const ItemWork work = [&](size_t n, unsigned worker) {
        const ImageEntry& entry = cfg.images[n];
        // Once the run is asked to stop no image is begun.
        if (io::stopRequested() != io::StopRequest::None) {
            runs[n].result = ImageResult::leftForLater(isRawName(entry.name) ? ImageWork::Conversion : ImageWork::Repair);
            return;
        }
        const std::string shown = entry.shownName();
        // The only image of a run writes at once where the run writes, so
        // that a line such as a calibration's wait for a lock is seen when
        // it is printed; images of a folder write into their buffers.
        Console imageConsole = total <= 1 ? console.sameOutput() : Console(runs[n].output);
        if (total <= 1)
            imageConsole.printf("\nImage: %s\n\n", shown.c_str());
        else
            imageConsole.printf("\nImage %ld of %lu: %s\n\n", static_cast<long>(n + 1),
                                static_cast<unsigned long>(total), shown.c_str());
        SensorDatabase imageSensors = sensors;
        ImageJob job{imageCfg, entry, lenses, imageSensors, imageConsole};
        job.buffers = &buffers.at(worker);
        job.flats = flats;
        runs[n].result = processImage(job, branches, plan.refusals[n]);
    };
    std::vector<ImageResult> results;
    results.reserve(total);
    std::set<Advice> advised;
    const ItemDelivery deliver = [&](size_t n) {
        console.print(runs[n].output);
        // In listing order, so that the advice follows the same image at any -j.
        const Advice advice = runs[n].result.advice;
        if (advice != Advice::None && advised.insert(advice).second) console.print(adviceText(advice));
        console.flush();
        std::string().swap(runs[n].output);
        results.push_back(runs[n].result);
        return !results.back().endsRun;
    };
    runInOrder(&scheduler, total, budget.workers, work, deliver);
    if (!results.empty() && results.back().endsRun) return errorNumber(*results.back().error);
    if (results.empty()) return 0;
    const io::StopRequest stop = io::stopRequested();
    const RunSummary summary =
        stop == io::StopRequest::None
            ? RunSummary::of(results, cfg.unreadableFolders.size())
            : RunSummary::ofStopped(results, cfg.unreadableFolders.size(), stopExitStatus(stop));
    console.print("\n" + summary.line());
    return summary.exitStatus();
}
