#pragma once
// Before the first image: what the run's DNGs would do to its inputs and to
// each other. Which images share a DNG (their DNG paths, or the DNG path of
// one and an output folder of another, name one entry of the output file
// system, whatever the spelling), so that they run one after the other in
// listing order; and which images may not write theirs at all, because with
// -r it would replace another picture: an input of the run that is not the
// image's own camera DNG, a DNG the camera wrote, or the DNG of an earlier
// image of the run. Decided once, so that it is the same for every -j.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/RunConfig.h"

struct OutputPlan {
    // For each image of the run: why its DNG may not be written (the end of
    // its error 27 line, naming the DNG and the file it would replace), or
    // nothing.
    std::vector<std::optional<std::string>> refusals;
    // For each image: the first image of the run that shares a DNG or an
    // output folder's name with it, directly or through others; itself when
    // none does.
    std::vector<size_t> firstSharing;

    // True when some images share: they must keep their order.
    [[nodiscard]] bool anyShared() const;
};

// Looks at the output file system where it must: the identity of each DNG
// that exists and of each input (with -r only), and, for two names of one
// folder that differ only in case (in letters beyond ASCII, in anything a
// file system may fold), asks the folder itself by a short-lived hidden
// file, making the folder when it is missing. When it cannot ask, the two
// names are taken for one: they then only wait for each other.
[[nodiscard]] OutputPlan planOutputs(const RunConfig& cfg);

