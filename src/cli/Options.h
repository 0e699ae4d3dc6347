#pragma once
// The command line: the options into RunConfig.
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/RunConfig.h"

// Reads args (args[0] is the program itself) into cfg, which holds the
// defaults. -i and -o are resolved when they are met. Afterwards, without a
// counted -i the working folder is scanned, and without a counted -o the
// output goes beside the input. Returns 0, or the error (already printed)
// that ends the run.
[[nodiscard]] int parseOptions(const std::vector<std::string>& args, RunConfig& cfg, Console& console);
