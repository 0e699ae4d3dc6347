// The camera's JPG read as a colour preview: the stream kept byte for byte
// but its Exif segments, the frame's size and subsampling, the thumbnail's
// size and colours, and every JPG that cannot be a preview refused with its
// reason, never a crash.
#include <gtest/gtest.h>

#include <cstdlib>

#include "input/JpegPreview.h"
#include "support/TestSupport.h"
#include "testdata/CameraJpeg.h"
#include "testdata/M8Pair.h"

namespace {

std::vector<uint8_t> jpgWith(const std::vector<uint8_t>& picture, fixtures::JpegOptions options = {}) {
    options.picture = picture;
    return fixtures::makeJpeg(fixtures::ExifValues(), options);
}

JpegPreviewResult read(const std::vector<uint8_t>& jpg) { return readJpegPreviewBytes(jpg.data(), jpg.size()); }

std::vector<uint8_t> encoded(int width, int height, int lumaH = 2, int lumaV = 1) {
    fixtures::JpegEncoding encoding;
    encoding.lumaH = lumaH;
    encoding.lumaV = lumaV;
    return fixtures::encodeJpeg(fixtures::renderScene(width, height), encoding);
}

// The mean absolute difference of two RGB pictures of the same size.
double meanDifference(const codec::RgbImage& a, const codec::RgbImage& b) {
    EXPECT_EQ(a.pixels.size(), b.pixels.size());
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return a.pixels.empty() ? 255 : sum / double(a.pixels.size());
}

}  // namespace

// The stream is the file without its Exif APP1 (and an XMP APP1 before it
// stays); what follows the frame header is the camera's, byte for byte.
TEST(JpegPreview, KeepsTheStreamButItsExifSegment) {
    const std::vector<uint8_t> picture = encoded(640, 424);
    fixtures::JpegOptions options;
    options.segmentsBefore = {fixtures::xmpSegment()};
    const std::vector<uint8_t> jpg = jpgWith(picture, options);
    const JpegPreviewResult r = read(jpg);
    ASSERT_EQ(r.status, JpegPreviewStatus::Ok);
    std::vector<uint8_t> want{0xFF, 0xD8};
    want.insert(want.end(), options.segmentsBefore[0].begin(), options.segmentsBefore[0].end());
    want.insert(want.end(), picture.begin() + 2, picture.end());
    EXPECT_TRUE(r.preview.stream == want) << r.preview.stream.size() << " bytes, want " << want.size();
    EXPECT_EQ(r.preview.width, 640u);
    EXPECT_EQ(r.preview.height, 424u);
}

TEST(JpegPreview, TheFrameGivesTheSizeAndSubsampling) {
    struct Case {
        int width, height, lumaH, lumaV;
        uint16_t wantH, wantV;
        uint32_t thumbWidth, thumbHeight;
    } cases[] = {
        {3916, 2634, 2, 1, 2, 1, 256, 172},  // the camera's: 4:2:2, an eighth-size decode
        {640, 424, 1, 1, 1, 1, 256, 170},    // 4:4:4
        {424, 640, 2, 2, 2, 2, 170, 256},    // 4:2:0, upright
        {120, 80, 2, 1, 2, 1, 120, 80},      // smaller than a thumbnail: kept at its size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const JpegPreviewResult r = read(jpgWith(encoded(c.width, c.height, c.lumaH, c.lumaV)));
        ASSERT_EQ(r.status, JpegPreviewStatus::Ok);
        EXPECT_EQ(r.preview.width, uint32_t(c.width));
        EXPECT_EQ(r.preview.height, uint32_t(c.height));
        EXPECT_EQ(r.preview.subsampleH, c.wantH);
        EXPECT_EQ(r.preview.subsampleV, c.wantV);
        EXPECT_EQ(r.preview.thumbnail.width, c.thumbWidth);
        EXPECT_EQ(r.preview.thumbnail.height, c.thumbHeight);
        EXPECT_EQ(r.preview.thumbnail.pixels.size(), size_t(c.thumbWidth) * c.thumbHeight * 3);
    }
}

// The thumbnail shows the JPEG's picture: close to the scene rendered
// directly at the thumbnail's size (the JPEG's loss and the scaling aside).
TEST(JpegPreview, TheThumbnailShowsThePicture) {
    const JpegPreviewResult r = read(jpgWith(fixtures::cameraPictureJpeg()));
    ASSERT_EQ(r.status, JpegPreviewStatus::Ok);
    const fixtures::RgbPicture direct = fixtures::renderScene(256, 172);
    const codec::RgbImage want{256, 172, direct.pixels};
    EXPECT_LT(meanDifference(r.preview.thumbnail, want), 4.0);
}

// The medium preview: 1024 pixels on the long side in the frame's aspect
// ratio, wide or tall, close to the scene; none for a frame not larger; the
// same bytes whether the scheduler's threads make it or this one does.
TEST(JpegPreview, TheMediumPreviewShowsThePictureAt1024Pixels) {
    const JpegPreviewResult r = read(jpgWith(fixtures::cameraPictureJpeg()));
    ASSERT_EQ(r.status, JpegPreviewStatus::Ok);
    EXPECT_EQ(r.preview.medium.width, 1024u);
    EXPECT_EQ(r.preview.medium.height, 689u);
    const MadeJpeg& medium = r.preview.medium;
    const codec::JpegDecodeResult decoded = codec::decodeJpegScaled(medium.stream.data(), medium.stream.size(), 1);
    ASSERT_EQ(decoded.status, codec::JpegDecodeStatus::Ok);
    const fixtures::RgbPicture direct = fixtures::renderScene(1024, 689);
    EXPECT_LT(meanDifference(decoded.image, codec::RgbImage{1024, 689, direct.pixels}), 4.0);

    Scheduler scheduler(3);
    const std::vector<uint8_t> jpg = jpgWith(fixtures::cameraPictureJpeg());
    const JpegPreviewResult threaded = readJpegPreviewBytes(jpg.data(), jpg.size(), &scheduler);
    EXPECT_TRUE(threaded.preview.medium.stream == medium.stream);
    EXPECT_TRUE(threaded.preview.thumbnail.pixels == r.preview.thumbnail.pixels);

    struct Frame {
        int width, height;
        uint32_t wantWidth, wantHeight;
    };
    for (const Frame f : {Frame{1400, 2100, 683, 1024}, Frame{1032, 600, 1024, 595}, Frame{1024, 680, 0, 0}}) {
        SCOPED_TRACE(f.width);
        const JpegPreviewResult small = read(jpgWith(encoded(f.width, f.height)));
        ASSERT_EQ(small.status, JpegPreviewStatus::Ok);
        EXPECT_EQ(small.preview.medium.width, f.wantWidth);
        EXPECT_EQ(small.preview.medium.height, f.wantHeight);
        EXPECT_EQ(small.preview.medium.stream.empty(), f.wantWidth == 0);
    }
}

TEST(JpegPreview, AJpgThatCannotBeAPreviewSaysWhy) {
    const std::vector<uint8_t> picture = encoded(640, 424);
    fixtures::JpegEncoding progressive;
    progressive.progressive = true;
    std::vector<uint8_t> wide = picture;  // the frame header's width set to 20000
    for (size_t i = 2; i + 8 < wide.size(); ++i) {
        if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
            wide[i + 7] = uint8_t(20000 >> 8);
            wide[i + 8] = uint8_t(20000 & 0xFF);
            break;
        }
    }
    std::vector<uint8_t> garbled = picture;  // the entropy-coded data overwritten in its middle
    std::fill(garbled.begin() + static_cast<std::ptrdiff_t>(garbled.size() / 2),
              garbled.begin() + static_cast<std::ptrdiff_t>(garbled.size() / 2 + 64), uint8_t(0xFF));
    const std::vector<uint8_t> cut(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(picture.size() / 2));
    struct Case {
        const char* name;
        std::vector<uint8_t> jpg;
        JpegPreviewStatus want;
    } cases[] = {
        {"grey, one component", fixtures::makeJpeg(fixtures::ExifValues()), JpegPreviewStatus::NotBaseline},
        {"progressive", jpgWith(fixtures::encodeJpeg(fixtures::renderScene(64, 48), progressive)),
         JpegPreviewStatus::NotBaseline},
        {"frame wider than the limit", jpgWith(wide), JpegPreviewStatus::TooLarge},
        {"entropy-coded data cut off", jpgWith(cut), JpegPreviewStatus::Damaged},
        {"entropy-coded data garbled", jpgWith(garbled), JpegPreviewStatus::Damaged},
        {"no start marker", std::vector<uint8_t>(picture.begin() + 2, picture.end()), JpegPreviewStatus::Damaged},
        {"segments only", std::vector<uint8_t>(picture.begin(), picture.begin() + 200), JpegPreviewStatus::Damaged},
        {"empty", {}, JpegPreviewStatus::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JpegPreviewResult r = read(c.jpg);
        EXPECT_EQ(int(r.status), int(c.want));
        EXPECT_TRUE(r.preview.thumbnail.pixels.empty());
    }
}

TEST(JpegPreview, AFileAboveTheSizeLimitIsNotRead) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> jpg = jpgWith(encoded(64, 48));
    ASSERT_TRUE(testsupport::writeBytes(dir / "small.JPG", jpg));
    EXPECT_EQ(readJpegPreview(dir.dir() + "small.JPG").status, JpegPreviewStatus::Ok);
    std::vector<uint8_t> large = jpg;
    large.resize(size_t(kMaxPreviewJpegBytes) + 1, 0);  // trailing bytes after the end marker
    ASSERT_TRUE(testsupport::writeBytes(dir / "large.JPG", large));
    EXPECT_EQ(readJpegPreview(dir.dir() + "large.JPG").status, JpegPreviewStatus::TooLarge);
    EXPECT_EQ(readJpegPreview(dir.dir() + "missing.JPG").status, JpegPreviewStatus::Unreadable);
}
