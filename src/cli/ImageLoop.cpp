#include "cli/ImageLoop.h"

#include <algorithm>
#include <vector>

#include "cli/InputDiscovery.h"
#include "cli/ProgramPaths.h"
#include "cli/RunSummary.h"
#include "core/OrderedRunner.h"
#include "core/Scheduler.h"
#include "core/ThreadBudget.h"
#include "io/FileNames.h"
#include "io/FileSystem.h"

int checkBeforeImages(const RunConfig& cfg, const LensDatabase& lenses, Console& console) {
    if (cfg.lensFix && lenses.empty()) return console.error(ErrorCode::LensDbMissing);
    if (cfg.images.empty()) return console.error(ErrorCode::Usage);
    return 0;
}

namespace {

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
        job.console.printf("File %s already exists!\n", job.dngName().c_str());
        // A calibration measures the pair whatever became of its DNG before.
        if (!((job.cfg.darkFieldCreate || job.cfg.flatFieldCreate) && conversion)) return ImageResult::skipped();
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
        job.console.error(ErrorCode::OutputFolderNotMade, job.outputFolder());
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
    const unsigned processors = cfg.processors != 0 ? cfg.processors : processorCount();
    const ThreadBudget budget = threadBudget(processors, imageWorkers(cfg, plan), total);
    Scheduler scheduler(budget.threads);
    RunConfig imageCfg = cfg;
    imageCfg.write.scheduler = &scheduler;
    std::vector<ImageRun> runs(total);
    std::vector<SampleBuffer> imageBuffers(std::max(budget.workers, 1u));
    const ItemWork work = [&](size_t n, unsigned worker) {
        const ImageEntry& entry = cfg.images[n];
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
        job.imageBuffer = &imageBuffers.at(worker);
        job.flats = flats;
        runs[n].result = processImage(job, branches, plan.refusals[n]);
    };
    std::vector<ImageResult> results;
    results.reserve(total);
    const ItemDelivery deliver = [&](size_t n) {
        console.print(runs[n].output);
        console.flush();
        std::string().swap(runs[n].output);
        results.push_back(runs[n].result);
        return !results.back().endsRun;
    };
    runInOrder(&scheduler, total, budget.workers, work, deliver);
    if (!results.empty() && results.back().endsRun) return errorNumber(*results.back().error);
    if (results.empty()) return 0;
    const RunSummary summary = RunSummary::of(results, cfg.unreadableFolders.size());
    console.print("\n" + summary.line());
    return summary.exitStatus();
}
