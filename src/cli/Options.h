#pragma once
// The command line: the program's folder and the options into RunConfig.
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/RunConfig.h"

// The usage text after the banner: its head, one line for each option of the
// table the command line is read with, and its foot.
[[nodiscard]] std::string usageText();

// The default of -j: one worker per processor, at most kMaxDefaultWorkers
// (each worker holds a whole image in memory).
constexpr unsigned kMaxDefaultWorkers = 8;
[[nodiscard]] unsigned defaultWorkers();

// Reads args (args[0] is the program itself) into cfg, which holds the
// defaults. --help or -h prints the usage and --version the version, and the
// run ends with 0. Otherwise every argument that is not taken gets a line
// 'Ignoring argument "X".'; a bad value of -b (22) or -l (23) ends the run;
// then -i and -o are resolved in the order they came. Without a counted -i
// the working folder is scanned, and without a counted -o the output goes
// beside the input. Returns nothing when the run goes on, else its exit
// status (after the error, if any, was printed).
[[nodiscard]] std::optional<int> parseOptions(const std::vector<std::string>& args, RunConfig& cfg,
                                              Console& console);
