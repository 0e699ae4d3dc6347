// Pairing of NAME.JPG, NAME.RAW and NAME.BIA and the errors of the input record.
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "fixtures/M8Pair.h"
#include "fixtures/TestSupport.h"
#include "input/ReadInputData.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Runs ProcessFile on folder/name and captures what it prints.
int process(ReadInputData& record, const TempDir& dir, const std::string& name, bool verbose, bool useBia,
            std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    const int e = record.ProcessFile(dir.dir(), name, verbose, useBia);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return e;
}

fixtures::RawSpec flatRaw(uint16_t value) {
    fixtures::RawSpec setup;
    setup.image = [value](int, int) { return value; };
    return setup;
}

}  // namespace

TEST(ReadInputData, AFreshRecordIsEmpty) {
    const ReadInputData r;
    EXPECT_FALSE(r.verbose);
    EXPECT_FALSE(r.useBia);
    EXPECT_TRUE(r.rawData.empty() && r.preview.empty() && r.darkFrame.empty());
    EXPECT_EQ(r.rawSize, 0);
    EXPECT_EQ(r.previewSize, 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_TRUE(r.folder.empty() && r.rawName.empty() && r.biaName.empty() && r.jpgName.empty());
    EXPECT_EQ(r.exif.serialNumber, 0u);
    EXPECT_TRUE(r.exif.make.empty());
}

TEST(ReadInputData, PairsTheFilesByNameAndReportsProgress) {
    TempDir dir;
    fixtures::PairSpec setup;
    setup.exif.makerNote.serialNumber = 3104242;
    setup.raw = flatRaw(400);
    ASSERT_TRUE(fixtures::writePair(dir.path(), "IMG0042", setup));
    // Files of other names beside them are not taken.
    ASSERT_TRUE(testsupport::writeBytes(dir / "IMG0042.jpg", {1, 2, 3}));

    ReadInputData r;
    std::string printed;
    ASSERT_EQ(process(r, dir, "IMG0042", true, false, &printed), 0);
    EXPECT_EQ(printed, "Reading IMG0042.JPG...Done!\nReading IMG0042.RAW...Done!\n");
    EXPECT_EQ(r.folder, dir.dir());
    EXPECT_EQ(r.rawName, "IMG0042.RAW");
    EXPECT_EQ(r.jpgName, "IMG0042.JPG");
    EXPECT_EQ(r.biaName, "IMG0042.BIA");
    EXPECT_TRUE(r.verbose);
    EXPECT_FALSE(r.useBia);
    EXPECT_EQ(r.exif.serialNumber, 3104242u);
    EXPECT_EQ(r.exif.isoSpeedRatings, 160);
    EXPECT_EQ(r.rawData.size(), 3968u * 2646u);
    EXPECT_EQ(r.rawData[12345], 400);

    ReadInputData quiet;
    ASSERT_EQ(process(quiet, dir, "IMG0042", false, false, &printed), 0);
    EXPECT_EQ(printed, "");
}

TEST(ReadInputData, ErrorsComeInTheOrderOfTheSteps) {
    TempDir dir;
    fixtures::PairSpec good;
    good.raw = flatRaw(1);
    ASSERT_TRUE(fixtures::writePair(dir.path(), "GOOD", good));
    const auto jpg = fixtures::makeJpeg(fixtures::ExifValues{});
    fixtures::JpegOptions noEnd;
    noEnd.endMarker = false;

    // Names and what lies beside them.
    ASSERT_TRUE(testsupport::writeBytes(dir / "NOJPG.RAW", {0, 0}));                     // RAW without JPG
    ASSERT_TRUE(testsupport::writeBytes(dir / "EMPTY.JPG", {}));
    ASSERT_TRUE(testsupport::writeBytes(dir / "CUT.JPG", fixtures::makeJpeg(fixtures::ExifValues{}, noEnd)));
    ASSERT_TRUE(testsupport::writeBytes(dir / "NORAW.JPG", jpg));
    ASSERT_TRUE(testsupport::writeBytes(dir / "SHORT.JPG", jpg));
    ASSERT_TRUE(fixtures::writeRawFile(dir / "SHORT.RAW", fixtures::sceneSample, fixtures::kRawFileBytes - 1));
    fs::create_directory(dir / "FOLDER.JPG");

    struct Case {
        const char* name;
        bool useBia;
        int code;
        bool rawOpened;
    } cases[] = {
        {"GOOD", false, 0, true},
        {"NOJPG", false, 10, false},    // the RAW file is not even opened
        {"NOTHING", false, 10, false},  // neither file: the JPG is reported
        {"FOLDER", false, 10, false},   // a folder is no JPG
        {"EMPTY", false, 9, false},
        {"CUT", false, 9, false},       // a JPG without FF D9
        {"NORAW", false, 6, false},
        {"NORAW", true, 6, false},
        {"SHORT", false, 8, true},
        {"SHORT", true, 16, true},      // the missing dark frame is found before the short RAW
        {"GOOD", true, 16, true},
    };
    for (const auto& c : cases) {
        ReadInputData r;
        EXPECT_EQ(process(r, dir, c.name, false, c.useBia), c.code) << c.name << " useBia " << c.useBia;
        // LoadRawFile sets rawSize to the file's length as soon as it opened it.
        EXPECT_EQ(r.rawSize != 0, c.rawOpened) << c.name;
    }
}
