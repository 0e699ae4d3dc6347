/*
 * Pins down the exact text and result of Console's error, usage, printf and step calls. Each test
 * makes a Console, runs calls on it inside capture, and compares the returned number and the
 * collected stdout with literal strings, so a changed space or full stop fails. A Console made
 * without arguments is expected to print to stdout, while one given a string must leave stdout
 * empty. The last test prints nothing: it measures the columns of the reference usage text that
 * the usage test compares against.
 */
#include "cli/Console.h"

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace {

struct Printed {
    int result;
    std::string out;
};

// The call must return something that converts to int. Calls cannot be nested, since GoogleTest
// allows one stdout capture at a time.
template <class Call>
Printed capture(Call call) {
    testing::internal::CaptureStdout();
    int result = call();
    // The capture sees only what reaches the file descriptor, so text still in the stdio buffer is
    // pushed out before it is read.
    std::fflush(stdout);
    return {result, testing::internal::GetCapturedStdout()};
}

TEST(Console, EveryNumberPrintsItsLineInBothForms) {
    // Number 1, the usage, has its own test; 28 to 35 have no row, and 28 is tried among the
    // unknown numbers.
    const std::pair<int, const char*> table[] = {
        {2, "Given input (-i) is not a folder or supported RAW file."},
        {3, "No RAW folder defined, automatic path acquisition failed."},
        {4, "Given output folder (-o) does not exist or is no folder."},
        {5, "No RAW files found in folder."},
        {6, "Unable to find RAW file."},
        {7, "Unable to read RAW file."},
        {8, "Damaged RAW file."},
        {9, "Damaged EXIF in JPG."},
        {10, "Unable to find JPG file."},
        {11, "Unable to read JPG file."},
        {12, "Missing lens database file lensdb.ini."},
        {13, "Lens could not be detected."},
        {14, "No Sensor database found."},
        {15, "Too many images for creating sensor level reference."},
        {16, "Damaged BIA file."},
        {17, "Damaged DNG file."},
        {18, "Darkfield estimation not possible from DNG file."},
        {19, "File was created from RAW+JPG or is not a Leica M8 DNG."},
        {20, "Unable to write DNG file."},
        {21, "Unable to write sensor database sensdb.ini."},
        {22, "Black level must be a whole number from 0 to 16383."},
        {23, "Lens code must be six digits 0 or 1, for example 000110."},
        {24, "Image is not a dark frame; sensor database not changed."},
        {25, "Unable to read folder."},
        {26, "Unable to create output folder."},
        {27, "DNG file would replace another picture."},
        {36, "Lens without a code: give its code with -l CODE for a flat field."},
        {37, "Unable to write flat field database flatdb.ini."},
        {38, "Image is not a flat field; flatdb.ini not changed."},
        {39, "Too many images for creating a flat field."},
    };
    Console console;
    // The loop walks only this table, so the equal count is what reveals a text added to
    // kErrorTexts without a row here.
    EXPECT_EQ(std::size(kErrorTexts), std::size(table));
    for (const auto& row : table) {
        const int number = row.first;
        const ErrorCode code = static_cast<ErrorCode>(number);
        // snprintf would cut a longer line short. The longest text, number 36 with 65 characters,
        // makes 79 plain and 93 prefixed.
        char plain[128], prefixed[160];
        std::snprintf(plain, sizeof plain, "Error #%04d: %s\n", number, row.second);
        std::snprintf(prefixed, sizeof prefixed, "L1000001.RAW: Error #%04d: %s\n", number, row.second);

        Printed p = capture([&] { return console.error(code); });
        EXPECT_EQ(p.result, number);
        EXPECT_EQ(p.out, plain);
        // An empty file name is the plain form.
        p = capture([&] { return console.error(Failure{code, ""}); });
        EXPECT_EQ(p.result, number);
        EXPECT_EQ(p.out, plain);
        p = capture([&] { return console.error(code, "L1000001.RAW"); });
        EXPECT_EQ(p.result, number);
        EXPECT_EQ(p.out, prefixed);
    }
}

TEST(Console, NumbersOutsideTheTablePrintTheUnknownLine) {
    Console console;
    // The result stays the number passed in, even a negative one, although the printed line does
    // not show it.
    for (int number : {0, 28, 1982, -1, -19}) {
        const ErrorCode code = static_cast<ErrorCode>(number);
        Printed p = capture([&] { return console.error(code); });
        EXPECT_EQ(p.result, number);
        EXPECT_EQ(p.out, "Unknown Error, please contact Author.\n");
        p = capture([&] { return console.error(code, "X.DNG"); });
        EXPECT_EQ(p.result, number);
        EXPECT_EQ(p.out, "X.DNG: Unknown Error, please contact Author.\n");
    }
}

TEST(Console, OnePrintsTheUsageOnlyWithoutPrefix) {
    Console console;
    Printed p = capture([&] { return console.error(ErrorCode::Usage); });
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.out, clitest::usageText());

    // With a file name, number 1 falls back to the unknown line instead of the usage, yet still
    // returns 1.
    p = capture([&] { return console.error(ErrorCode::Usage, "X.RAW"); });
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.out, "X.RAW: Unknown Error, please contact Author.\n");

    p = capture([&] {
        console.usage();
        return 0;
    });
    EXPECT_EQ(p.out, clitest::usageText());
}

// A console on a buffer collects what it prints, in order, and prints nothing.
TEST(Console, ABufferConsoleCollectsItsLines) {
    std::string lines;
    Console console(lines);
    const Printed p = capture([&] {
        console.printf("\nImage: %s\n\n", "L1000001.RAW");
        // A step ends without a newline, so the error text follows on the same line in the
        // expected string.
        console.step(true, "Reading L1000001.JPG...");
        console.step(false, "hidden");
        return console.error(ErrorCode::JpgNotFound, "L1000001.JPG");
    });
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.result, 10);
    EXPECT_EQ(lines, "\nImage: L1000001.RAW\n\nReading L1000001.JPG...L1000001.JPG: Error #0010: Unable to find JPG file.\n");
}

TEST(Console, ReferenceUsageTableKeepsItsColumns) {
    const std::string& text = clitest::usageText();
    size_t start = text.find("-i   ");
    ASSERT_NE(start, std::string::npos);
    // Without a blank line after the table, end is npos and substr takes the rest of the text.
    size_t end = text.find("\n\n", start);
    std::string table = text.substr(start, end - start);
    // The checks below count characters, which match columns only without tabs.
    EXPECT_EQ(table.find('\t'), std::string::npos);
    size_t pos = 0;
    while (pos < table.size()) {
        size_t eol = table.find('\n', pos);
        if (eol == std::string::npos) eol = table.size();
        std::string line = table.substr(pos, eol - pos);
        SCOPED_TRACE(line);
        // ASSERT leaves the test here, so the fixed indexes up to 19 stay inside the line.
        ASSERT_GT(line.size(), 19u);
        EXPECT_NE(line[19], ' ');
        EXPECT_EQ(line[18], ' ');
        if (line.size() > 53) {
            EXPECT_EQ(line[53], '{');
            EXPECT_EQ(line[52], ' ');
        }
        // A value placeholder stands at column 5 behind a short name.
        const size_t nameEnd = line.find("  ");
        // For a row starting "-i   X", nameEnd is 2 and X stands at 5, so column 4 must be blank.
        // Rows with a blank at column 5 are skipped, as are those whose first double space comes
        // later or not at all.
        if (nameEnd < 5 && line[5] != ' ') {
            EXPECT_EQ(line[4], ' ');
        }
        pos = eol + 1;
    }
}

}  // namespace
