// How sensdb.ini is read: one camera's values read alone against a load of
// the whole file, on the files the tests and the benchmark use and on
// hand-edited ones, and the rules of lines, sections and numbers.
#include "sensor/SensorText.h"

#include "sensor/SensorDatabase.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "testdata/SensorDatabaseText.h"

using testsupport::TempDir;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Bit for bit, so that NaN values compare as well.
bool sameValues(const CameraCorrections& a, const CameraCorrections& b) {
    // Empty lists have no data to compare (and memcmp may not be given the
    // null pointer of an empty vector).
    return a.lines == b.lines && a.levelCorrection.size() == b.levelCorrection.size() &&
           (a.levelCorrection.empty() ||
            std::memcmp(a.levelCorrection.data(), b.levelCorrection.data(),
                        a.levelCorrection.size() * sizeof(float)) == 0);
}

// What a load of the whole text gives camera: its values, or none.
CameraCorrections loadedValues(const std::string& text, int camera) {
    SensorDatabase db("");
    db.loadContent(bytesOf(text));
    const auto it = db.cameras.find(camera);
    return it == db.cameras.end() ? CameraCorrections{} : it->second;
}

// A camera's section as the calibration writes it, and as the tests and
// the benchmark make it.
std::string calibratedSection(uint32_t camera, int columns) {
    return fixtures::sensorSection(camera, {100, 10, 100, 400}, columns,
                                   [](int x) { return std::to_string(0.25 * (x % 13)); });
}

struct Case {
    const char* what;
    std::string text;
};

std::vector<Case> cases() {
    const std::string longValue(20000, '7');
    return {
        {"two calibrated cameras", calibratedSection(3106012, 3968) + calibratedSection(3104567, 3968)},
        {"an empty file", ""},
        {"comments of both kinds, also indented and at the start",
         "; sensor data\n# more\n[3106012]\n  ; Line = 1\n#Line = 2\nLine = 3\n\n\n   # x\nLevelCorrection = 0.5\n"},
        {"a comment after a value stays part of it", "[3106012]\nLine = 4 ; four\nLevelCorrection = 1.5 # c\n"},
        {"spaces and tabs around keys, values and names",
         "  [ 3106012 ]  trailing\n\tLine\t=\t5 \t\n   LevelCorrection=2.25   \nLine   =    6\n"},
        {"line ends of CR LF and of CR alone", "[3106012]\r\nLine = 7\r\nLevelCorrection = 0.75\rLine = 8\r"},
        {"keys of another case are other keys",
         "[3106012]\nline = 1\nLINE = 2\nLine = 3\nlevelcorrection = 4\nLevelcorrection = 5\nLevelCorrection = 6\n"},
        {"missing keys and values",
         "[3106012]\nLine\n= 5\nLine =\nLevelCorrection =   \nLevelCorrection\nLine = 9\n"},
        {"a camera with one of the two keys only", "[3106012]\nLevelCorrection = 1\n[3104567]\nLine = 2\n"},
        {"a section without keys", "[3106012]\n[3104567]\nLine = 3\n"},
        {"keys before the first section and an empty section name",
         "Line = 1\nLevelCorrection = 2\n[]\nLine = 3\n[3106012]\nLine = 4\n[ ]\nLine = 5\n"},
        {"the camera's section twice", "[3106012]\nLine = 1\n[3104567]\nLine = 2\n[3106012]\nLine = 3\n"},
        {"long lines", "[3106012]\nLine = " + longValue + "\nLevelCorrection = 0." + longValue + "\nComment = " +
                           longValue + "\nLine = 5\n"},
        {"values that are no numbers or too large",
         "[3106012]\nLine = x\nLine = 70000\nLine = -1\nLevelCorrection = abc\nLevelCorrection = nan\n"
         "LevelCorrection = 1e300\nLevelCorrection = -1e300\nLevelCorrection = 0x1p3\n"},
        {"names with more than the number", "[3106012 body one]\nLine = 1\n[+3104567]\nLine = 2\n"},
        {"a bracket on a line of its own", "[\n3106012]\nLine = 1\n"},
        {"a byte order mark", "\xEF\xBB\xBF[3106012]\nLine = 1\n"},
        {"a NUL byte ends the text", std::string("[3106012]\nLine = 1\n") + std::string(1, '\0') + "\nLine = 2\n"},
        {"a section name without its closing bracket", "[3106012]\nLine = 1\n[3104567\nLine = 2\n"},
        {"two names of one camera", "[3106012]\nLine = 1\n[3106012x]\nLine = 2\n"},
        {"another camera's section twice, and names of another case",
         "[3104567]\nLine = 1\n[abc]\nLine = 2\n[ABC]\nLine = 3\n[3104567]\nLine = 4\n[3106012]\nLine = 5\n"},
    };
}

// A run reads one camera's sections and skips the others' lines: it must
// get what a load of the whole file gives.
TEST(SensorText, OneCameraReadAloneGetsWhatALoadOfTheFileGives) {
    for (const Case& c : cases()) {
        for (int camera : {3106012, 3104567, 0, 42}) {
            std::map<int, CameraCorrections> one;
            readCameraSections(bytesOf(c.text), camera, one);
            const auto read = one.find(camera);
            EXPECT_TRUE(sameValues(read == one.end() ? CameraCorrections{} : read->second,
                                   loadedValues(c.text, camera)))
                << c.what << ", camera " << camera;
        }
    }
}

// The rules of the reading, on the cases where a slip would go unseen.
TEST(SensorText, LinesSectionsAndCommentsAsTheFileHasThem) {
    const struct {
        const char* what;
        std::string text;
        int camera;
        std::vector<uint16_t> lines;
        std::vector<float> levels;
    } cases[] = {
        {"comments, also indented; a comment after a value is part of it",
         "; x\n[7]\n  ; Line = 1\n#Line = 2\nLine = 3\nLine = 4 ; four\n", 7, {3, 4}, {}},
        {"spaces and tabs around keys, values and names", "  [ 7 ]  x\n\tLine\t=\t5 \t\n   LevelCorrection=2.25  \n", 7,
         {5}, {2.25f}},
        {"line ends of CR LF and of CR alone", "[7]\r\nLine = 7\r\nLevelCorrection = 0.75\rLine = 8\r", 7, {7, 8},
         {0.75f}},
        {"keys of another case are other keys", "[7]\nline = 1\nLINE = 2\nLine = 3\nlevelcorrection = 4\n", 7, {3}, {}},
        {"missing keys and values", "[7]\nLine\n= 5\nLine =\nLine = 9\n", 7, {0, 9}, {}},
        {"keys before the first section and an empty name", "Line = 1\n[]\nLine = 3\n[7]\nLine = 4\n", 0, {1, 3}, {}},
        {"the camera's section twice", "[7]\nLine = 1\n[8]\nLine = 2\n[7]\nLine = 3\n", 7, {1, 3}, {}},
        {"two names of one camera count in file order", "[7]\nLine = 1\n[7x]\nLine = 2\n[07]\nLine = 3\n", 7,
         {1, 2, 3}, {}},
        {"a section name without its closing bracket begins that section", "[8]\nLine = 1\n[7\nLine = 2\n", 7, {2}, {}},
        {"a byte order mark", "\xEF\xBB\xBF[7]\nLine = 1\n", 7, {1}, {}},
        {"a NUL byte ends the text", std::string("[7]\nLine = 1\n") + std::string(1, '\0') + "\nLine = 2\n", 7, {1}, {}},
    };
    for (const auto& c : cases) {
        const CameraCorrections read = loadedValues(c.text, c.camera);
        EXPECT_EQ(read.lines, c.lines) << c.what;
        EXPECT_EQ(read.levelCorrection, c.levels) << c.what;
    }
}

// Through the database: the values of every camera are those of a load of
// the file.
TEST(SensorText, TheDatabaseGivesEachCameraWhatALoadOfTheFileGives) {
    for (const Case& c : cases()) {
        TempDir dir;
        testsupport::writeText(dir / "sensdb.ini", c.text);
        SensorDatabase read(dir.dir());
        ASSERT_EQ(read.loadOnce(), DatabaseLoad::Loaded) << c.what;
        for (uint32_t camera : {3106012u, 3104567u, 0u, 42u}) {
            const CameraCorrections expected = loadedValues(c.text, static_cast<int>(camera));
            EXPECT_TRUE(sameValues(read.correctionsOf(camera), expected)) << c.what << ", camera " << camera;
        }
    }
}

// The names the program gives the values it reads: the leading integer and
// the leading decimal of the text, wrapped or limited as stored.
TEST(SensorText, NamesAndValuesAsTheyAreRead) {
    EXPECT_EQ(cameraKeyOf(""), 0);
    EXPECT_EQ(cameraKeyOf(" 3106012 body"), 3106012);
    EXPECT_EQ(cameraKeyOf("-1294967296"), -1294967296);
    EXPECT_EQ(cameraKeyOf("3000000000"), static_cast<int>(3000000000u));
    EXPECT_EQ(lineValue("70000"), 70000 - 65536);
    EXPECT_EQ(lineValue("x"), 0);
    EXPECT_EQ(levelValue("1.5"), 1.5f);
    EXPECT_EQ(levelValue("1e300"), HUGE_VALF);
    EXPECT_EQ(levelValue("-1e300"), -HUGE_VALF);
    // Decimal numbers give atof's value, bit for bit; words and hexadecimal
    // text are no number (0), as in lensdb.ini.
    for (const char* text : {"0x1p3", "inf", "-nan", "-", "", "--1"}) EXPECT_EQ(levelValue(text), 0.0f) << text;
    for (const char* text : {"0", "-0", "3", "007", "1.", "0.1", "-0.25", "2.675", "123456789.123456789",
                             "0.000000000000000000000000000000000000000000001", "-2.5e3", "1E-2", "4e38", "1e-320",
                             "1e400", "-1e400", "1e-400", "+1.5", " 2", "1.5abc", ".5", "1e", "1e+", "1.2.3"}) {
        const double atofValue = std::strtod(text, nullptr);
        const float expected = atofValue > FLT_MAX    ? HUGE_VALF
                               : atofValue < -FLT_MAX ? -HUGE_VALF
                                                      : static_cast<float>(atofValue);
        const float read = levelValue(text);
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << '"' << text << "\" gives " << read;
    }
}

}  // namespace
