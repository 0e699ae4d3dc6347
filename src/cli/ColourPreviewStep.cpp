/*
 * Reads the camera's JPG as an optional preview and turns a failure into one console line and an
 * empty result, so a caller can go on without it. The repair's step only finds the JPG's name and
 * then runs the same step as a conversion.
 */
#include "cli/ColourPreviewStep.h"

#include <utility>

#include "io/FileNames.h"

namespace {

// Damaged and Ok leave the switch for the last return; the caller asks only after a status other
// than Ok.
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

std::optional<JpegPreview> runColourPreviewStep(const ImageJob& job, const std::string& folder,
                                                const std::string& jpgName) {
    job.console.step(job.cfg.verbose, "Making colour preview...");
    JpegPreviewResult read = readJpegPreview(folder + jpgName);
    if (read.status != JpegPreviewStatus::Ok) {
        // With -v the step message is still open here, and the warning needs a line of its own.
        job.console.endLine();
        job.console.printf("%s: No colour preview: %s.\n", jpgName.c_str(), whyNot(read.status));
        return std::nullopt;
    }
    job.console.step(job.cfg.verbose, "Done!\n");
    return std::move(read.preview);
}

std::optional<JpegPreview> runRepairPreviewStep(const ImageJob& job) {
    const auto jpgName = io::findWithExtensionInAnyCase(job.entry.folder, job.entry.baseName(), "JPG");
    if (!jpgName) {
        job.console.printf("%s: No colour preview: no JPG of the same name beside it.\n", job.entry.name.c_str());
        return std::nullopt;
    }
    return runColourPreviewStep(job, job.entry.folder, *jpgName);
}
