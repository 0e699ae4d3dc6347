// Pairing of NAME.JPG, NAME.RAW and NAME.BIA, and the failures of reading
// them in the order the conversion does: the JPG, then the RAW file.
#include <filesystem>

#include <gtest/gtest.h>

#include "testdata/M8Pair.h"
#include "support/TestSupport.h"
#include "input/ImageRecord.h"
#include "input/JpgExifReader.h"
#include "input/RawImageReader.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Reads the pair folder/name as the conversion does; the failure's number
// and file, or 0.
int process(ImageRecord& record, const TempDir& dir, const std::string& name, bool useBia,
            std::string* file = nullptr) {
    record = ImageRecord::named(dir.dir(), name);
    MaybeFailure failure = readJpgExif(record.folder, record.jpgName, record.exif);
    if (!failure) failure = readRawImage(record.folder, record.rawName, useBia ? record.biaName : "", record.image);
    if (file) *file = failure ? failure->file : "";
    return failure ? errorNumber(failure->code) : 0;
}

fixtures::RawSpec flatRaw(uint16_t value) {
    fixtures::RawSpec setup;
    setup.image = [value](int, int) { return value; };
    return setup;
}

}  // namespace

TEST(ImageRecord, AFreshRecordIsEmpty) {
    const ImageRecord r;
    EXPECT_TRUE(r.image.samples.empty() && r.image.preview.empty());
    EXPECT_EQ(r.image.width, 0);
    EXPECT_EQ(r.image.height, 0);
    EXPECT_TRUE(r.folder.empty() && r.rawName.empty() && r.biaName.empty() && r.jpgName.empty());
    EXPECT_EQ(r.exif.serialNumber, 0u);
    EXPECT_TRUE(r.exif.make.empty());
}

TEST(ImageRecord, PairsTheFilesByName) {
    TempDir dir;
    fixtures::PairSpec setup;
    setup.exif.makerNote.serialNumber = 3104242;
    setup.raw = flatRaw(400);
    ASSERT_TRUE(fixtures::writePair(dir.path(), "IMG0042", setup));
    // Files of other names beside them are not taken (on Windows that name
    // is the JPG's own).
#ifndef _WIN32
    ASSERT_TRUE(testsupport::writeBytes(dir / "IMG0042.jpg", {1, 2, 3}));
#endif

    ImageRecord r;
    ASSERT_EQ(process(r, dir, "IMG0042", false), 0);
    EXPECT_EQ(r.folder, dir.dir());
    EXPECT_EQ(r.rawName, "IMG0042.RAW");
    EXPECT_EQ(r.jpgName, "IMG0042.JPG");
    EXPECT_EQ(r.biaName, "IMG0042.BIA");
    EXPECT_EQ(r.exif.serialNumber, 3104242u);
    EXPECT_EQ(r.exif.isoSpeedRatings, 160);
    EXPECT_EQ(r.image.samples.size(), 3968u * 2646u);
    EXPECT_EQ(r.image.samples[12345], 400);
}

TEST(ImageRecord, ErrorsComeInTheOrderOfTheStepsAndNameTheirFile) {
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
        const char* file;  // the file the failure names
    } cases[] = {
        {"GOOD", false, 0, ""},
        {"NOJPG", false, 10, "NOJPG.JPG"},      // the RAW file is not even opened
        {"NOTHING", false, 10, "NOTHING.JPG"},  // neither file: the JPG is reported
        {"FOLDER", false, 10, "FOLDER.JPG"},    // a folder is no JPG
        {"EMPTY", false, 9, "EMPTY.JPG"},
        {"CUT", false, 9, "CUT.JPG"},           // a JPG without FF D9
        {"NORAW", false, 6, "NORAW.RAW"},
        {"NORAW", true, 6, "NORAW.RAW"},
        {"SHORT", false, 8, "SHORT.RAW"},
        {"SHORT", true, 16, ""},                // the missing dark frame is found before the short RAW
        {"GOOD", true, 16, ""},
    };
    for (const auto& c : cases) {
        ImageRecord r;
        std::string file;
        EXPECT_EQ(process(r, dir, c.name, c.useBia, &file), c.code) << c.name << " useBia " << c.useBia;
        EXPECT_EQ(file, c.file) << c.name;
    }
}

// The partners of a RAW file have its base name and an extension in any
// case; upper case wins, the base name must match exactly, and without a
// partner on disk the upper-case name stands for it (the error names it).
TEST(ImageRecord, PartnersAreFoundWithTheirExtensionInAnyCase) {
    AMBERTIDE_SKIP_ON_WINDOWS("Windows' file systems hold no two names that differ only in case, and there a "
                              "base name in another case is the same name");
    TempDir dir;
    for (const char* name : {"P1.raw", "P1.jpg", "P1.bia", "P2.RAW", "P2.JPG", "P2.jpg", "P3.raw", "P3.jpg",
                             "P3.Jpg", "P3.bIA", "P4.RAW", "P5.RAW", "p5.jpg", "P5.jpg.x"})
        ASSERT_TRUE(testsupport::writeBytes(dir / name, {1}));
    const struct {
        const char* raw;
        const char* jpg;
        const char* bia;
    } cases[] = {
        {"P1.raw", "P1.jpg", "P1.bia"}, {"P2.RAW", "P2.JPG", "P2.BIA"}, {"P3.raw", "P3.Jpg", "P3.bIA"},
        {"P4.RAW", "P4.JPG", "P4.BIA"}, {"P5.RAW", "P5.JPG", "P5.BIA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const ImageRecord r = ImageRecord::paired(dir.dir(), c.raw);
        EXPECT_EQ(r.folder, dir.dir());
        EXPECT_EQ(r.rawName, c.raw);
        EXPECT_EQ(r.jpgName, c.jpg);
        EXPECT_EQ(r.biaName, c.bia);
    }
}
