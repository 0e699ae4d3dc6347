#pragma once
// ambertide --verify PATH...: each DNG named, or found in the folders named
// (with -a in their subfolders too), checked against the digest of its raw
// image, one line each, then a line with the counts. Nothing is written.
#include "cli/Console.h"
#include "cli/RunConfig.h"

// The exit status: 0 when every file with a digest was found whole, 17 when
// one was not (or could not be checked), 2 or 25 for a path that was missing
// or a folder that could not be read.
[[nodiscard]] int runVerify(const RunConfig& cfg, Console& console);
