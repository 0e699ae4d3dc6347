// The example maker writes a pair that the input record reads as an M8 shot.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "testdata/M8Pair.h"
#include "support/TestSupport.h"
#include "input/ImageRecord.h"
#include "input/JpgExifReader.h"
#include "input/RawImageReader.h"

namespace fs = std::filesystem;

namespace {

// The path comes from the build as a macro. Each test first asserts that the file exists, so an
// unbuilt tool stops the test with a hint about the target.
std::string toolPath() { return AMBERTIDE_FIXTURE; }

}  // namespace

TEST(ExampleTool, WritesAPairTheReaderTakesAsAnM8Shot) {
    ASSERT_TRUE(fs::exists(toolPath())) << "build the ambertide-fixture target";
    testsupport::TempDir dir;
    const auto run = testsupport::runCommand({toolPath(), "pair", dir.path().string(), "L1000001", "--bia",
                                              "--motorola", "--serial", "3109999", "--lens-byte", "0x19"});
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(fs::file_size(dir / "L1000001.RAW"), fixtures::kRawFileBytes);
    EXPECT_EQ(fs::file_size(dir / "L1000001.BIA"), fixtures::kRawFileBytes);

    ImageRecord r = ImageRecord::named(dir.dir(), "L1000001");
    // Both readers return an optional failure, so ASSERT_FALSE means the read succeeded and the
    // fields below are filled.
    ASSERT_FALSE(readJpgExif(r.folder, r.jpgName, r.exif));
    ASSERT_FALSE(readRawImage(r.folder, r.rawName, r.biaName, r.image));
    EXPECT_EQ(r.exif.make, fixtures::asciiZ("Leica Camera AG"));
    EXPECT_EQ(r.exif.model, fixtures::asciiZ("M8 Digital Camera"));
    EXPECT_EQ(r.exif.serialNumber, 3109999u);
    // The code differs from the byte passed in: 0x19 is 25, and 25 without its two low bits is 6.
    EXPECT_EQ(r.exif.lensCode, 6);
    EXPECT_EQ(r.exif.isoSpeedRatings, 160);
    // Cross-multiplied to stay in integers, so an unreduced 4/1000 would pass as well: 4 * 250 =
    // 1000.
    EXPECT_EQ(r.exif.exposureTime.numerator * 250, r.exif.exposureTime.denominator);  // 1/250 s
    // A picture, not a flat field: 14-bit values over a wide range.
    const auto [lo, hi] = std::minmax_element(r.image.samples.begin(), r.image.samples.end());
    EXPECT_LT(*lo, 1000);
    EXPECT_GT(*hi, 8000);
    // 16383 is 2^14 - 1, the largest 14-bit value.
    EXPECT_LE(*hi, 16383);
}

TEST(ExampleTool, RefusesUnknownArguments) {
    ASSERT_TRUE(fs::exists(toolPath())) << "build the ambertide-fixture target";
    testsupport::TempDir dir;
    // In turn: no NAME, a lens byte above 255, and a first word other than pair.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pair", dir.path().string()}, {"pair", dir.path().string(), "X", "--lens-byte", "300"},
          {"single", dir.path().string(), "X"}}) {
        std::vector<std::string> argv{toolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto run = testsupport::runCommand(argv);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.out.find("Usage: ambertide-fixture pair FOLDER NAME"), std::string::npos);
    }
    // All three runs share this folder, so one check after the loop catches a file left by any of
    // them.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExampleTool, HelpExplainsTheOptionsAndSucceeds) {
    ASSERT_TRUE(fs::exists(toolPath())) << "build the ambertide-fixture target";
    for (const char* option : {"--help", "-h"}) {
        const auto run = testsupport::runCommand({toolPath(), option});
        EXPECT_EQ(run.exitStatus, 0);
        // rfind from position 0 can match only at the very start, so nothing may be printed before
        // the usage line.
        EXPECT_EQ(run.out.rfind("Usage: ambertide-fixture pair FOLDER NAME", 0), 0u) << run.out;
        // The newline, two spaces and trailing space in the search tie each option to the start of
        // its own help line; a mention within a sentence does not count.
        for (const char* each : {"--bia", "--dark", "--camera-jpeg", "--flat", "--wide-scene", "--motorola",
                                 "--serial N", "--lens-byte N"})
            EXPECT_NE(run.out.find("\n  " + std::string(each) + " "), std::string::npos) << each;
    }
}
