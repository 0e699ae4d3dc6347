#pragma once
// Finding the images: the -i and -o resolution and the folder scan.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/RunConfig.h"
#include "io/FileSystem.h"

// A folder scan keeps a DNG only at exactly the size the camera writes.
constexpr uint64_t CameraDngSize = 10575296;
// A DNG named with -i may be somewhat larger, never as large as a converted one.
constexpr uint64_t MaxNamedDngSize = 15000000;

// The RAW files and camera-size DNG files of folder (which ends with a
// separator), their extensions in any case, but none whose name begins with
// "._" (a Mac's AppleDouble files), sorted by the bytes of their
// names; of names that differ only in the case of the extension the
// upper-case one. Nothing when the folder cannot be listed.
[[nodiscard]] std::optional<std::vector<std::string>> listImageFiles(std::string folder);

// The images of listImageFiles as entries of folder.
[[nodiscard]] std::optional<std::vector<ImageEntry>> listImages(const std::string& folder);

// What a walk of a folder tree found.
struct ImageTree {
    std::vector<ImageEntry> images;
    std::vector<std::string> unreadableFolders;  // each with its separator
};
// The images of folder (which ends with a separator, or is empty) as
// listImageFiles takes them, then depth first those of every folder below
// it, subfolders in the byte order of their names; hidden folders (names
// beginning with '.'), the folder notEntered (the run's output folder) and
// links to folders are not entered.
// Each entry's subfolder is its folder's path below folder. A folder that
// cannot be listed is noted, and the walk goes on with the others.
[[nodiscard]] ImageTree listImageTree(const std::string& folder,
                                      const std::optional<io::FileIdentity>& notEntered = std::nullopt);

// The images of cfg.inputDir into cfg.images: with -a those of the whole
// tree below it, after printing error 25 for every folder that could not be
// read (kept in cfg.unreadableFolders), leaving out the output folder;
// else those of the folder alone.
// Returns false, printing nothing, when cfg.inputDir itself cannot be listed.
[[nodiscard]] bool scanInputFolder(RunConfig& cfg, Console& console);

// True when the name's extension is RAW in any case: the image is converted.
[[nodiscard]] bool isRawName(const std::string& name);

// The value of -i: a folder to scan (scanInputFolder) or one image. Sets
// inputDir and images. Returns 0, or the error (2, 5, 19 or 25 for a folder
// that cannot be listed, already printed) that ends the run; error 5 without
// -a is followed by a line that says how many images the folders below
// hold, when they hold any.
[[nodiscard]] int resolveInput(const std::string& value, RunConfig& cfg, Console& console);
// The value of -o. Sets outputDir. Returns 0, or 4 (already printed).
[[nodiscard]] int resolveOutput(const std::string& value, RunConfig& cfg, Console& console);
