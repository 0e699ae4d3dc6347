#pragma once
// The run configuration built from the command line.
#include <cstdint>
#include <string>
#include <vector>

#include "dng/DngWriter.h"

struct RunConfig {
    std::string inputDir = "./";
    std::string outputDir;
    std::vector<std::string> fileList;
    std::string lensOverride;
    uint16_t blackLevel = 92;
    // Images worked on at once (-j); the options set the default of the run.
    unsigned workers = 1;
    // The processors the run's threads are shared out on (cli/ThreadBudget.h);
    // 0: those of the machine.
    unsigned processors = 0;
    bool verbose = false;
    bool refresh = false;
    bool blackLevelSet = false;
    bool preview = false;
    bool altCalibration = false;
    bool lensFix = false;
    bool sensorFix = false;
    bool darkFieldCreate = false;
    bool markOnly = false;
    bool estimateRows = false;
    DngWriteOptions write;  // -z
};
