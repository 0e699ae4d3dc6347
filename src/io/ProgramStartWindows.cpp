/*
 * Takes the arguments from the wide command line as UTF-8, and switches standard output to binary
 * and a console to UTF-8 until exit.
 */
#include "io/ProgramStart.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "io/WideText.h"

namespace io {

namespace {

// Kept here because an atexit handler takes no arguments.
UINT consoleCodePage = 0;

void restoreConsoleCodePage() { ::SetConsoleOutputCP(consoleCodePage); }

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // When the split fails, argv's own bytes are returned unconverted.
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(utf8Text(wide[i]));
    ::LocalFree(wide);
    return args;
}

void prepareStandardOutput() {
    (void)::_setmode(::_fileno(stdout), _O_BINARY);
    DWORD mode = 0;
    // Fails for a file or pipe, which has no console code page to change.
    if (!::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
    // The console keeps its code page after the program: the user's is put back.
    consoleCodePage = ::GetConsoleOutputCP();
    if (consoleCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(restoreConsoleCodePage);
}

}  // namespace io
