// The JPG reader reads the start of the file and its last two bytes only; for
// files of any length it gives the results the whole file would give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "input/JpgExifReader.h"
#include "support/TestSupport.h"
#include "testdata/M8Pair.h"

namespace {

struct JpgCase {
    const char* what;
    size_t padding;    // zero bytes inserted before the end marker
    bool endMarker;    // the file ends with FF D9
    std::optional<ErrorCode> expected;
};

TEST(JpgExifReader, LongFilesReadAsWholeOnes) {
    const std::vector<uint8_t> jpeg = fixtures::makeJpeg(fixtures::ExifValues{});
    const JpgCase cases[] = {
        {"a camera-sized file", 3000000, true, std::nullopt},
        {"just longer than the start read", kJpgStartBytes, true, std::nullopt},
        {"a long file cut off before its end", 3000000, false, ErrorCode::ExifDamaged},
        {"a short file cut off before its end", 0, false, ErrorCode::ExifDamaged},
    };
    for (const JpgCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end() - 2);
        bytes.resize(bytes.size() + c.padding, 0);
        if (c.endMarker) bytes.insert(bytes.end(), {0xFF, 0xD9});
        testsupport::TempDir dir;
        ASSERT_TRUE(testsupport::writeBytes(dir / "L1000001.JPG", bytes));
        ExifRecord fromFile, fromBytes;
        const MaybeFailure file = readJpgExif(dir.dir(), "L1000001.JPG", fromFile);
        const MaybeFailure memory = readJpgExifBytes(bytes.data(), bytes.size(), "L1000001.JPG", fromBytes);
        EXPECT_EQ(file.has_value(), c.expected.has_value());
        EXPECT_EQ(memory.has_value(), c.expected.has_value());
        if (file && c.expected) {
            EXPECT_EQ(file->code, *c.expected);
        }
        if (!file) {
            EXPECT_EQ(fromFile.serialNumber, fixtures::kPairSerialNumber);
            EXPECT_EQ(fromBytes.serialNumber, fixtures::kPairSerialNumber);
        }
    }
    ExifRecord none;
    const MaybeFailure missing = readJpgExif(testsupport::TempDir().dir(), "L1000001.JPG", none);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, ErrorCode::JpgNotFound);
}

}  // namespace
