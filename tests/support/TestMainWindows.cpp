// The test programs' main on Windows: standard output as the program has it
// (binary mode), so that the test lists CTest reads from it have lines that
// end with "\n" alone, as on every other system.
#include <gtest/gtest.h>

#include "io/ProgramStart.h"

int main(int argc, char** argv) {
    io::prepareStandardOutput();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
