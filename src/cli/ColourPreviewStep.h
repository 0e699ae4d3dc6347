#pragma once
// The colour preview of option -e: the camera's JPG read as a DNG preview,
// with one warning line when it cannot be used (the DNG is then written
// without it).
#include <functional>
#include <optional>
#include <string>

#include "cli/ImageJob.h"
#include "core/Scheduler.h"
#include "input/JpegPreview.h"

// The previews of a JPG made on the run's threads while the image's other
// steps go on (the RAW file is read meanwhile), from when it is made to the
// first take().
class ColourPreviewMaking {
public:
    ColourPreviewMaking(Scheduler* scheduler, std::string path);
    ColourPreviewMaking(const ColourPreviewMaking&) = delete;
    ColourPreviewMaking& operator=(const ColourPreviewMaking&) = delete;

    // Waits for the previews (making them here if no thread has begun) and
    // hands them over.
    [[nodiscard]] JpegPreviewResult take();

private:
    Scheduler* scheduler_;
    std::string path_;
    JpegPreviewResult result_;
    std::function<void(size_t)> work_;
    std::optional<Scheduler::Group> group_;
};

// Whether the previews of -e are made on other threads while the RAW file
// is read: then the image is read whole, so that its reading has something
// to overlap.
[[nodiscard]] bool colourPreviewOverlapsReading(const ImageJob& job);

// The previews in making as the colour preview; nothing after the warning
// "NAME.JPG: No colour preview: ..." when the JPG jpgName cannot be used.
[[nodiscard]] std::optional<JpegPreview> runColourPreviewStep(const ImageJob& job, const std::string& jpgName,
                                                              ColourPreviewMaking& making);

// The JPG beside a camera DNG: of the entry's base name, in any case of its
// extension; nothing when there is none.
[[nodiscard]] std::optional<std::string> repairPreviewJpg(const ImageJob& job);

// The colour preview of a camera DNG from its JPG (as repairPreviewJpg gives
// it) in making; without one the line "NAME.DNG: No colour preview: no JPG
// of the same name beside it." and nothing.
[[nodiscard]] std::optional<JpegPreview> runRepairPreviewStep(const ImageJob& job,
                                                              const std::optional<std::string>& jpgName,
                                                              ColourPreviewMaking* making);
