/*
 * Checks the sensor database against real sensdb.ini files in temporary folders. The tests move
 * data both ways: they write text, load it and look at the public cameras map, or they fill the
 * map, save it and compare the file's text. The map is keyed by a signed camera number, and its
 * entries hold two lists, lines and levelCorrection, whose order and duplicates matter. Later
 * tests cover a second load after the file is gone, merging one camera's levels into a changed
 * file, and saves that fail.
 */
#include "sensor/SensorDatabase.h"


#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;

namespace {

TEST(Sensdb, FileNameIsTheProgramFolderPlusSensdbIni) {
    TempDir dir;
    {
        SensorDatabase db(dir.dir());
        // The name is appended to the folder string without adding a separator, so the string
        // passed in must already end in one.
        EXPECT_EQ(db.file(), dir.dir() + "sensdb.ini");
        EXPECT_TRUE(db.cameras.empty());
        // Gives the destructor something it could write, so that a save at the end of the block
        // would show up as a file.
        db.cameras[5].lines = {1, 2, 3, 4};
    }
    // Neither creating nor destroying the database touches the file.
    EXPECT_FALSE(fs::exists(dir / "sensdb.ini"));
}

TEST(Sensdb, LoadsValuesInFileOrder) {
    TempDir dir;
    // The two keys are interleaved on purpose, and good values stand beside bad ones. Under
    // [456abc], read as camera 456, 70000 becomes 70000 - 65536 = 4464, x becomes 0 and -1 wraps
    // to 65535.
    writeText(dir / "sensdb.ini",
              "orphan = 1\n"
              "Line = 9\n"
              "; camera 123\n"
              "[123]\n"
              "LevelCorrection = 0.25\n"
              "Line = 100\n"
              "Line = 10\n"
              "LevelCorrection = -1.5\n"
              "Line = 100\n"
              "Line = 20\n"
              "LevelCorrection = abc\n"
              "levelcorrection = 7\n"
              "[456abc]\n"
              "Line = 70000\n"
              "Line = x\n"
              "Line = -1\n"
              "[777]\n"
              "Comment = only another key\n"
              "[888]\n");
    SensorDatabase db(dir.dir());
    ASSERT_EQ(db.load(), DatabaseLoad::Loaded);

    // Keys before the first section belong to camera 0.
    ASSERT_EQ(db.cameras.count(0), 1u);
    EXPECT_EQ(db.cameras[0].lines, std::vector<uint16_t>{9});

    // Uses at() because operator[] would insert an entry for an absent camera and so upset the
    // count of entries at the end.
    const auto& c123 = db.cameras.at(123);
    // Both lists keep their own file order although the keys alternate. The level abc is no number
    // but still takes its place as 0.0, so a bad value does not shift the ones after it.
    EXPECT_EQ(c123.lines, (std::vector<uint16_t>{100, 10, 100, 20}));
    // The lower-case key is another key: its value does not join.
    EXPECT_EQ(c123.levelCorrection, (std::vector<float>{0.25f, -1.5f, 0.0f}));

    // Section names and values read as atoi: leading digits, low 16 bits.
    EXPECT_EQ(db.cameras.at(456).lines, (std::vector<uint16_t>{70000 - 65536, 0, 65535}));
    // A section with only other keys gives an empty entry, one without keys nothing.
    ASSERT_EQ(db.cameras.count(777), 1u);
    EXPECT_TRUE(db.cameras.at(777).lines.empty());
    EXPECT_TRUE(db.cameras.at(777).levelCorrection.empty());
    EXPECT_EQ(db.cameras.count(888), 0u);
    // The four are 0, 123, 456 and 777.
    EXPECT_EQ(db.cameras.size(), 4u);
}

TEST(Sensdb, KeysInAnotherCaseAloneAreIgnored) {
    TempDir dir;
    writeText(dir / "sensdb.ini", "[5]\nline = 1\nLEVELCORRECTION = 2\n");
    SensorDatabase db(dir.dir());
    ASSERT_EQ(db.load(), DatabaseLoad::Loaded);
    // The section has keys, though none that count, so the camera still gets an entry with two
    // empty lists.
    ASSERT_EQ(db.cameras.count(5), 1u);
    EXPECT_TRUE(db.cameras[5].lines.empty());
    EXPECT_TRUE(db.cameras[5].levelCorrection.empty());
}

// A line whose key is spelled in another case neither joins the values of
// the exact key nor hides them, wherever it stands in the section.
TEST(Sensdb, KeysInAnotherCaseBesideTheExactOnesAreIgnored) {
    TempDir dir;
    writeText(dir / "sensdb.ini",
              "[5]\nline = 1\nLine = 2\nLine = 3\nLINE = 9\nLine = 2\nLine = 4\n"
              "levelCorrection = 8\nLevelCorrection = 0.5\nLevelCorrection = 1.5\n");
    SensorDatabase db(dir.dir());
    ASSERT_EQ(db.load(), DatabaseLoad::Loaded);
    // The second 2 must survive, because the list is positional and not a set. The values under
    // the misspelled keys, 1 and 9, differ from the expected ones, so a leak would be seen.
    EXPECT_EQ(db.cameras[5].lines, (std::vector<uint16_t>{2, 3, 2, 4}));
    EXPECT_EQ(db.cameras[5].levelCorrection, (std::vector<float>{0.5f, 1.5f}));
}

TEST(Sensdb, AFileLargerThanTheLimitIsNotRead) {
    TempDir dir;
    writeText(dir / "sensdb.ini", "[7]\nLine = 1\n");
    // Growing the file keeps the valid section at its start, so camera 7 would appear if the text
    // were parsed before the size was checked. One byte over is the smallest size that must be
    // refused.
    fs::resize_file(dir / "sensdb.ini", SensorDatabase::kMaxFileBytes + 1);  // sparse
    SensorDatabase db(dir.dir());
    EXPECT_EQ(db.load(), DatabaseLoad::TooLarge);
    EXPECT_TRUE(db.cameras.empty());
}

TEST(Sensdb, MissingFileFailsAndKeepsTheMap) {
    TempDir dir;
    SensorDatabase db(dir.dir());
    db.cameras[1].lines = {1, 2, 3, 4};
    // Only success is ruled out here; which failure value comes back is left open.
    EXPECT_NE(db.load(), DatabaseLoad::Loaded);
    EXPECT_EQ(db.cameras.size(), 1u);
    EXPECT_EQ(db.cameras[1].lines.size(), 4u);

    // A folder under the file's name is no database either.
    fs::create_directory(dir / "sensdb.ini");
    EXPECT_NE(db.load(), DatabaseLoad::Loaded);
    EXPECT_EQ(db.cameras[1].lines.size(), 4u);
}

TEST(Sensdb, EmptyFilesLoadWithoutEntries) {
    // No bytes at all, sections without keys, and a comment alone: all three count as a successful
    // load, unlike a missing file.
    for (const char* text : {"", "[1]\n[2]\n", "; only a comment\n"}) {
        SCOPED_TRACE(text);
        TempDir dir;
        writeText(dir / "sensdb.ini", text);
        SensorDatabase db(dir.dir());
        EXPECT_EQ(db.load(), DatabaseLoad::Loaded);
        EXPECT_TRUE(db.cameras.empty());
    }
}

TEST(Sensdb, LoadReplacesNamedCamerasAndKeepsTheOthers) {
    TempDir dir;
    writeText(dir / "sensdb.ini", "[2]\nLine = 5\n");
    SensorDatabase db(dir.dir());
    db.cameras[1].lines = {1};
    db.cameras[2].lines = {7, 7};
    // The file has no level for camera 2, so this value shows whether the load replaces the whole
    // entry or just the lists it finds.
    db.cameras[2].levelCorrection = {3.0f};
    ASSERT_EQ(db.load(), DatabaseLoad::Loaded);
    EXPECT_EQ(db.cameras[1].lines, std::vector<uint16_t>{1});
    // The result is {5} and not {7, 7, 5}: a load does not append to what the map already held.
    EXPECT_EQ(db.cameras[2].lines, std::vector<uint16_t>{5});
    EXPECT_TRUE(db.cameras[2].levelCorrection.empty());
}

// A copy made after the one read keeps what was read, the kept cameras and
// the result, without reading the file again; a missing file still fails.
TEST(Sensdb, ACopyAfterTheLoadKeepsItsValuesAndResult) {
    TempDir dir;
    writeText(dir / "sensdb.ini", "[2]\nLine = 5\nLevelCorrection = 1.5\n[3]\nLine = 6\n");
    SensorDatabase db(dir.dir());
    db.cameras[1].lines = {1};
    ASSERT_EQ(db.loadOnce(), DatabaseLoad::Loaded);
    // With the file gone, a second read could not succeed, so Loaded from the copy must be the
    // remembered result.
    fs::remove(dir / "sensdb.ini");
    SensorDatabase copy = db;
    ASSERT_EQ(copy.loadOnce(), DatabaseLoad::Loaded);
    for (SensorDatabase* loaded : {&db, &copy}) {
        EXPECT_EQ(loaded->correctionsOf(1).lines, std::vector<uint16_t>{1});
        EXPECT_EQ(loaded->correctionsOf(2).lines, std::vector<uint16_t>{5});
        EXPECT_EQ(loaded->correctionsOf(2).levelCorrection, std::vector<float>{1.5f});
        // Camera 4 is neither in the file nor in the map; asking for it gives empty lists.
        EXPECT_TRUE(loaded->correctionsOf(4).lines.empty());
    }
    EXPECT_EQ(copy.correctionsOf(3).lines, std::vector<uint16_t>{6});

    // A new object has no earlier result to fall back on, so it has to try the file and fails.
    SensorDatabase missing(dir.dir());
    EXPECT_NE(missing.loadOnce(), DatabaseLoad::Loaded);
    EXPECT_TRUE(missing.cameras.empty());
}

TEST(Sensdb, WritesEachCamerasLinesThenLevelsCamerasAscending) {
    TempDir dir;
    SensorDatabase db(dir.dir());
    // Levels are set before lines, and camera 123 before -5, so the expected text shows that the
    // output order does not depend on the order of filling.
    db.cameras[123].levelCorrection = {0.0f, 1.5f};
    db.cameras[123].lines = {100, 10, 100, 20};
    db.cameras[-5].levelCorrection = {2.0f};
    db.cameras[7];  // looked up, no values: never written
    ASSERT_TRUE(db.save());
    // Levels are written with six decimals. Two empty lines separate the sections, and none follow
    // the last one.
    EXPECT_EQ(readText(dir / "sensdb.ini"),
              "[-5]\n"
              "LevelCorrection = 2.000000\n"
              "\n"
              "\n"
              "[123]\n"
              "Line = 100\n"
              "Line = 10\n"
              "Line = 100\n"
              "Line = 20\n"
              "LevelCorrection = 0.000000\n"
              "LevelCorrection = 1.500000\n");
}

TEST(Sensdb, RoundTripKeepsEveryValueAndDropsTheRest) {
    TempDir dir;
    std::string original =
        "; calibrated bodies\n"
        "[3105000]\n"
        "LevelCorrection = 0.5\n"
        "Line = 2311\n"
        "Line = 0\n"
        "Note = kept nowhere\n"
        "Line = 2311\n"
        "Line = 1500\n"
        "Line = 17\n"  // not a multiple of four: kept as it is
        "LevelCorrection = 0.125\n"
        "[3105001]\n"
        "Note = only a note\n"
        "[4294967295]\n"  // 2^32 - 1 reads as key -1
        "LevelCorrection = 9.75\n";
    writeText(dir / "sensdb.ini", original);
    SensorDatabase first(dir.dir());
    ASSERT_EQ(first.load(), DatabaseLoad::Loaded);
    ASSERT_EQ(first.cameras.count(-1), 1u);
    // The file is rewritten from the map, so comments and unknown keys, which the map does not
    // hold, disappear.
    ASSERT_TRUE(first.save());

    std::string written = readText(dir / "sensdb.ini");
    EXPECT_EQ(written.find("Note"), std::string::npos);
    EXPECT_EQ(written.find(';'), std::string::npos);
    // Its only key was Note, so the entry was empty, and a camera without values gets no section.
    EXPECT_EQ(written.find("3105001"), std::string::npos);
    EXPECT_NE(written.find("[-1]"), std::string::npos);

    SensorDatabase second(dir.dir());
    ASSERT_EQ(second.load(), DatabaseLoad::Loaded);
    EXPECT_EQ(second.cameras.size(), 2u);
    EXPECT_EQ(second.cameras[3105000].lines, (std::vector<uint16_t>{2311, 0, 2311, 1500, 17}));
    // These levels are exact in binary and fit in six decimals, so they can be compared for
    // equality after passing through text.
    EXPECT_EQ(second.cameras[3105000].levelCorrection, (std::vector<float>{0.5f, 0.125f}));
    EXPECT_EQ(second.cameras[-1].levelCorrection, std::vector<float>{9.75f});
    // Writing what was read gives the same file again.
    ASSERT_TRUE(second.save());
    EXPECT_EQ(readText(dir / "sensdb.ini"), written);
}

TEST(Sensdb, ACalibrationIsMergedIntoTheFileAsItIsWhenSaved) {
    TempDir dir;
    writeText(dir / "sensdb.ini", "[1]\nLevelCorrection = 4\n");
    SensorDatabase db(dir.dir());
    ASSERT_EQ(db.load(), DatabaseLoad::Loaded);
    // Meanwhile another run saved camera 2 and the user gave camera 1 a line.
    writeText(dir / "sensdb.ini", "[1]\nLine = 5\nLine = 0\nLine = 5\nLine = 9\nLevelCorrection = 4\n"
                                  "[2]\nLevelCorrection = 7\n");
    // At this point the map knows neither camera 1's lines nor camera 2, so both can only come
    // from reading the file again during the save. Just camera 1's levels are replaced: 4 gives
    // way to 1.5 and 2.5.
    ASSERT_TRUE(db.saveLevels(1, {1.5f, 2.5f}));

    SensorDatabase again(dir.dir());
    ASSERT_EQ(again.load(), DatabaseLoad::Loaded);
    EXPECT_EQ(again.cameras[1].levelCorrection, (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(again.cameras[1].lines, (std::vector<uint16_t>{5, 0, 5, 9}));
    EXPECT_EQ(again.cameras[2].levelCorrection, std::vector<float>{7.0f});
    EXPECT_EQ(db.cameras.count(2), 0u) << "the cameras in memory stay as they were";
    // Counts the folder's entries; the one allowed is sensdb.ini itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no lock file stays";

    // The first calibration makes the file; one that cannot be read is never replaced.
    TempDir fresh;
    // A missing file is treated as an empty database, so the first calibration succeeds.
    ASSERT_TRUE(SensorDatabase(fresh.dir()).saveLevels(3, {1.0f}));
    EXPECT_EQ(readText(fresh / "sensdb.ini"), "[3]\nLevelCorrection = 1.000000\n");
    fs::remove(fresh / "sensdb.ini");
    fs::create_directory(fresh / "sensdb.ini");
    // Here something exists under the name but cannot be read. Going on as if it were empty would
    // lose its content, so the save must refuse.
    EXPECT_FALSE(SensorDatabase(fresh.dir()).saveLevels(3, {1.0f}));
    EXPECT_TRUE(fs::is_directory(fresh / "sensdb.ini"));
}

TEST(Sensdb, CalibrationOfOneCameraKeepsTheOthers) {
    TempDir dir;
    writeText(dir / "sensdb.ini", "[1]\nLine = 1\nLine = 2\nLine = 1\nLine = 3\n[2]\nLevelCorrection = 4\n");
    SensorDatabase db(dir.dir());
    ASSERT_EQ(db.load(), DatabaseLoad::Loaded);
    db.cameras[2].levelCorrection.assign(3968, 0.0f);
    // Only the last of the 3968 levels, index 3967, is nonzero, so a list cut short or shifted by
    // one on its way through the file would be noticed.
    db.cameras[2].levelCorrection[3967] = 2.5f;
    ASSERT_TRUE(db.save());

    SensorDatabase again(dir.dir());
    ASSERT_EQ(again.load(), DatabaseLoad::Loaded);
    EXPECT_EQ(again.cameras[1].lines, (std::vector<uint16_t>{1, 2, 1, 3}));
    ASSERT_EQ(again.cameras[2].levelCorrection.size(), 3968u);
    EXPECT_EQ(again.cameras[2].levelCorrection[3967], 2.5f);
}

TEST(Sensdb, OutOfRangeLevelsBecomeInfinities) {
    TempDir dir;
    writeText(dir / "sensdb.ini", "[1]\nLevelCorrection = 1e300\nLevelCorrection = -1e300\n");
    SensorDatabase db(dir.dir());
    ASSERT_EQ(db.load(), DatabaseLoad::Loaded);
    ASSERT_EQ(db.cameras[1].levelCorrection.size(), 2u);
    // 1e300 fits a double but lies far beyond the largest float, about 3.4e38, so it is stored as
    // infinity with its sign kept.
    EXPECT_TRUE(std::isinf(db.cameras[1].levelCorrection[0]) && db.cameras[1].levelCorrection[0] > 0);
    EXPECT_TRUE(std::isinf(db.cameras[1].levelCorrection[1]) && db.cameras[1].levelCorrection[1] < 0);
}

TEST(Sensdb, WriteReplacesTheFileOnlyWhenComplete) {
    TempDir dir;
    // A failed write reports it and leaves nothing half-written.
    SensorDatabase nowhere(dir.dir() + "missing/");
    nowhere.cameras[1].lines = {1};
    EXPECT_FALSE(nowhere.save());
    // The save must not create the folder it was pointed at.
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A successful write leaves only sensdb.ini in the folder.
    writeText(dir / "sensdb.ini", "[1]\nLine = 8\n");
    SensorDatabase db(dir.dir());
    db.cameras[1].lines = {9};
    ASSERT_TRUE(db.save());
    // Listing the whole folder also catches a temporary file left behind by the save.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sensdb.ini"});
    EXPECT_EQ(readText(dir / "sensdb.ini"), "[1]\nLine = 9\n");

    // A write that fails part way (as on a full disk) leaves the old database whole.
    db.cameras[1].levelCorrection.assign(100000, 1.5f);
    AMBERTIDE_SKIP_ON_WINDOWS("a write that fails part way needs a file size limit (RLIMIT_FSIZE), "
                              "which Windows does not have");
    {
        // The 100000 levels take 27 bytes a line, about 2.7 MB, so the 4096-byte limit stops the
        // write long before its end. The block confines the limit to this one save.
        testsupport::FileSizeLimit limit(4096);
        EXPECT_FALSE(db.save());
    }
    // The list still holds the name from the first listing, and the loop below appends to it.
    names.clear();
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sensdb.ini"});
    // The old text with Line = 9 must still be there in full, so new content may not be written
    // over the existing file in place.
    EXPECT_EQ(readText(dir / "sensdb.ini"), "[1]\nLine = 9\n");
}

}  // namespace
