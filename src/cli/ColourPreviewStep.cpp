/*
 * Reads a JPG into a colour preview as a one-task group on the scheduler, and reports the outcome
 * on the job's console. The constructor hands over the reading, and a step later collects it
 * through take(), so other work can run in between. A preview that cannot be made yields a console
 * message and an empty optional.
 */
#include "cli/ColourPreviewStep.h"

#include <string>
#include <utility>

#include "io/FileNames.h"

namespace {

// Ok shares the last text only to complete the switch; runColourPreviewStep asks for a reason only
// when the status is something else.
const char* whyNot(JpegPreviewStatus status) {
    switch (status) {
        case JpegPreviewStatus::Unreadable: return "the JPG cannot be read";
        case JpegPreviewStatus::TooLarge: return "the JPG is larger than 32 MiB or 16384 pixels a side";
        case JpegPreviewStatus::NotBaseline: return "the JPG is not a baseline colour JPEG";
        case JpegPreviewStatus::Damaged:
        case JpegPreviewStatus::Ok: break;
    }
    return "the JPG is damaged";
}

}  // namespace

ColourPreviewMaking::ColourPreviewMaking(Scheduler* scheduler, std::string path)
    : scheduler_(scheduler), path_(std::move(path)) {
    // The task captures this and writes result_, so the object must stay at its address until the
    // group has been waited for.
    work_ = [this](size_t) { result_ = readJpegPreview(path_, scheduler_); };
    group_.emplace(scheduler_, 1, work_);
}

JpegPreviewResult ColourPreviewMaking::take() {
    // Waiting comes before result_ is touched, since the task writes it. The result is moved out,
    // so take() is meant to be called once.
    if (group_) {
        group_->wait();
        group_.reset();
    }
    return std::move(result_);
}

bool colourPreviewOverlapsReading(const ImageJob& job) {
    return job.cfg.embedJpeg && job.cfg.write.scheduler != nullptr && job.cfg.write.scheduler->threads() > 0;
}

std::optional<JpegPreview> runColourPreviewStep(const ImageJob& job, const std::string& jpgName,
                                                ColourPreviewMaking& making) {
    job.console.step(job.cfg.verbose, "Making colour preview...");
    JpegPreviewResult read = making.take();
    if (read.status != JpegPreviewStatus::Ok) {
        job.console.endLine();
        // With a readFailure of "x", an Unreadable status gives "the JPG cannot be read: x".
        const std::string why = read.readFailure.empty() ? whyNot(read.status)
                                                         : std::string(whyNot(read.status)) + ": " + read.readFailure;
        job.console.printf("%s: No colour preview: %s.\n", jpgName.c_str(), why.c_str());
        return std::nullopt;
    }
    job.console.step(job.cfg.verbose, "Done!\n");
    return std::move(read.preview);
}

std::optional<std::string> repairPreviewJpg(const ImageJob& job) {
    return io::findWithExtensionInAnyCase(job.entry.folder, job.entry.baseName(), "JPG");
}

std::optional<JpegPreview> runRepairPreviewStep(const ImageJob& job, const std::optional<std::string>& jpgName,
                                                ColourPreviewMaking* making) {
    // Both are checked here because the call below dereferences them.
    if (!jpgName || making == nullptr) {
        job.console.printf("%s: No colour preview: no JPG of the same name beside it.\n", job.entry.name.c_str());
        return std::nullopt;
    }
    return runColourPreviewStep(job, *jpgName, *making);
}
