#pragma once
// Finding the images: the -i and -o resolution and the folder scan.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/RunConfig.h"

// A folder scan keeps a DNG only at exactly the size the camera writes.
constexpr uint64_t CameraDngSize = 10575296;
// A DNG named with -i may be somewhat larger, never as large as a converted one.
constexpr uint64_t MaxNamedDngSize = 15000000;

// True when path can be opened as a directory listing.
[[nodiscard]] bool isFolder(const char* path);
// True when path can be opened for reading. Nothing is read.
[[nodiscard]] bool isReadableFile(const char* path);
// The RAW files and camera-size DNG files of folder (which ends with a
// separator), their extensions in any case, sorted by the bytes of their
// names; of names that differ only in the case of the extension the
// upper-case one. Empty when the folder cannot be listed.
[[nodiscard]] std::vector<std::string> listImageFiles(std::string folder);

// The images of listImageFiles as entries of folder.
[[nodiscard]] std::vector<ImageEntry> listImages(const std::string& folder);

// True when the name's extension is RAW in any case: the image is converted.
[[nodiscard]] bool isRawName(const std::string& name);

// The value of -i: a folder to scan or one image. Sets inputDir and images.
// Returns 0, or the error (2, 5 or 19, already printed) that ends the run.
[[nodiscard]] int resolveInput(const std::string& value, RunConfig& cfg, Console& console);
// The value of -o. Sets outputDir. Returns 0, or 4 (already printed).
[[nodiscard]] int resolveOutput(const std::string& value, RunConfig& cfg, Console& console);
