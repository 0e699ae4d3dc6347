#pragma once
// What the program takes from the system when it starts: its arguments and
// its standard output, the same on every system.
#include <string>
#include <vector>

namespace io {

// The program's arguments in UTF-8. POSIX: argv as it is. Windows: from the
// system's wide-character command line, since argv there is in the ANSI code
// page, which cannot hold every file name.
[[nodiscard]] std::vector<std::string> programArguments(int argc, char** argv);

// Makes standard output take the program's bytes unchanged. Windows: binary
// mode, so that a line ends with "\n" as on every other system (not "\r\n"),
// and, where it is a console, UTF-8 as the console's code page while the
// program runs, so that names such as "Été" show as they are.
void prepareStandardOutput();

}  // namespace io
