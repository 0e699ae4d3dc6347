// The test programs' main on Windows: standard output as the program has it
// (binary mode), so that the test lists CTest reads from it have lines that
// end with "\n" alone, as on every other system. Once the tests have run and
// their output is flushed the process ends at once: under Wine a process's
// teardown (its DLLs told one by one) now and then never finishes when the
// machine is busy, and the test would time out after it passed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "io/ProgramStart.h"

int main(int argc, char** argv) {
    io::prepareStandardOutput();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}
