#pragma once
// The run configuration built from the command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ImageEntry.h"
#include "dng/DngWriter.h"
#include "io/FileSystem.h"

struct RunConfig {
    // The folder given with -i (or the working folder), ending with a
    // separator; empty when -i named a file without a folder.
    std::string inputDir = "./";
    // Where the DNG files go: the -o folder, else inputDir. An image's own
    // output folder is this and its subfolder (cli/ImageJob.h).
    std::string outputDir;
    // The -o folder as the system knows it, taken before the input is
    // scanned: a walk with -a does not enter it, so that a run lists none of
    // the DNGs that it or an earlier run wrote there.
    std::optional<io::FileIdentity> outputFolderIdentity;
    bool outputGiven = false;  // -o named it
    // The images of the run in the order they are worked on.
    std::vector<ImageEntry> images;
    // The folders below inputDir that could not be read (-a), in the order
    // they were met; each was reported when the images were listed.
    std::vector<std::string> unreadableFolders;
    std::string lensOverride;
    uint16_t blackLevel = 92;
    // Images worked on at once (-j); the options set the default of the run.
    unsigned workers = 1;
    // The processors the run's threads are shared out on (core/ThreadBudget.h);
    // 0: those of the machine.
    unsigned processors = 0;
    bool verbose = false;
    bool refresh = false;
    bool allSubfolders = false;  // -a
    // --verify: the files and folders whose DNGs are checked against their
    // raw image digests (the words that follow no option).
    bool verify = false;
    std::vector<std::string> verifyPaths;
    bool blackLevelSet = false;
    bool preview = false;
    bool embedJpeg = false;  // -e: the camera's JPG as the colour preview
    bool altCalibration = false;
    bool lensFix = false;
    bool sensorFix = false;
    bool darkFieldCreate = false;
    bool markOnly = false;
    bool estimateRows = false;
    bool flatFieldCreate = false;  // -fd: measure the flat field of the image into flatdb.ini
    bool flatFieldApply = false;   // -f: the flat field as gain maps in the DNG
    bool flatFieldBake = false;    // -fb: the flat field baked into the samples
    DngWriteOptions write;  // -z
};
