/*
 * Copies argv into strings and leaves standard output as it is.
 */
#include "io/ProgramStart.h"

namespace io {

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void prepareStandardOutput() {}

}  // namespace io
