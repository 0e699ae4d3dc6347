// An independent reader must see in the fixture JPG what our reader sees:
// the fixture is a camera-like file, not only something our reader accepts.
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "exif/ExifReader.h"
#include "exif/MakerNote.h"
#include "testdata/M8Pair.h"
#include "support/JpegExif.h"
#include "support/TestSupport.h"

TEST(ExiftoolAgreement, SerialNumberExposureAndIsoMatch) {
    if (!testsupport::haveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    // One case for each byte order, with different values, so a result left over from the first
    // pass cannot satisfy the second.
    struct Case {
        io::ByteOrder order;
        uint32_t serial;
        Rational exposure;
        uint16_t iso;
    } cases[] = {
        {io::ByteOrder::Little, 3106012, {4, 1000}, 160},
        {io::ByteOrder::Big, 3187654, {1, 8}, 1250},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        fixtures::ExifValues v;
        v.order = c.order;
        v.makerNote.serialNumber = c.serial;
        v.exposureTime = c.exposure;
        v.isoSpeedRatings = c.iso;
        const std::vector<uint8_t> jpg = fixtures::makeJpeg(v);
        const auto file = dir / "L1000001.JPG";
        ASSERT_TRUE(testsupport::writeBytes(file, jpg));

        ExifRecord ours;
        ASSERT_EQ(testsupport::readJpegExif(jpg.data(), jpg.size(), ours), ExifStatus::Ok);

        // With -n exiftool prints plain numbers, so 4/1000 comes out as 0.004 and not as 1/250.
        // With -s3 it prints bare values, one per line, in the order the tags are asked for, so
        // the getline calls below must keep that order. A tag it does not find gives no line, and
        // the later values move up.
        const auto run = testsupport::runCommand(
            {"exiftool", "-n", "-s3", "-FileType", "-SerialNumber", "-ExposureTime", "-ISO", file.string()});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        std::istringstream lines(run.out);
        std::string fileType, serial, exposure, iso;
        std::getline(lines, fileType);
        std::getline(lines, serial);
        std::getline(lines, exposure);
        std::getline(lines, iso);
        EXPECT_EQ(fileType, "JPEG");
        EXPECT_EQ(serial, std::to_string(ours.serialNumber));
        // The serial number and the ISO are also held against the values written, so two readers
        // agreeing on a wrong number still fail.
        EXPECT_EQ(ours.serialNumber, c.serial);
        // The cast must come before the division: as integers, 4/1000 would be 0.
        EXPECT_NEAR(std::atof(exposure.c_str()), double(ours.exposureTime.numerator) / ours.exposureTime.denominator,
                    1e-9);
        EXPECT_EQ(iso, std::to_string(ours.isoSpeedRatings));
        EXPECT_EQ(ours.isoSpeedRatings, c.iso);
    }
}
