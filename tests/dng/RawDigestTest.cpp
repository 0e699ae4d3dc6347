// The raw image digest made as the rows come, against the tiles gathered
// whole (DngFileCheck.h); and the raw data's unique id.
#include "dng/RawDigest.h"

#include <gtest/gtest.h>

#include "DngFileCheck.h"
#include "tiff/Tags.h"

namespace {

std::vector<uint8_t> digestBytes(const codec::Md5Digest& d) { return {d.begin(), d.end()}; }

// Sizes with a last row and column of smaller tiles and one of exactly one
// tile; bytes given in pieces that cut rows and samples, copied or in
// place (two buffers taken in turn), on one thread and on several, eight
// tiles at once and one by one (a processor without AVX2).
TEST(RawImageDigester, GivesTheTileDigestOfTheDngFormatWhateverThePieces) {
    const struct {
        uint32_t width, height;
        unsigned sampleBytes;
    } shapes[] = {{600, 300, 2}, {600, 300, 1}, {256, 256, 2}, {3, 700, 1}, {2100, 270, 2}, {3920, 300, 1}, {4400, 260, 1}};
    for (const auto& shape : shapes) {
        std::vector<uint8_t> bytes(size_t(shape.width) * shape.height * shape.sampleBytes);
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 131 + k / 977);
        const std::vector<uint8_t> want = dngcheck::rawImageDigestOf(bytes, shape.width, shape.height, shape.sampleBytes);
        const size_t rowBytes = size_t(shape.width) * shape.sampleBytes;
        for (const size_t piece : {size_t(7), rowBytes * 40 + 3, rowBytes * 32, bytes.size()})
            for (const unsigned threads : {0u, 3u})
                for (const auto unit : {core::VectorUnit::None, core::VectorUnit::Avx2})
                    for (const bool inPlace : {false, true}) {
                        Scheduler scheduler(threads);
                        RawImageDigester digest({shape.width, shape.height, shape.sampleBytes}, &scheduler, unit);
                        std::vector<uint8_t> buffers[2];
                        for (size_t at = 0, turn = 0; at < bytes.size(); at += piece, turn ^= 1) {
                            // Pieces from buffers that change once the digester may let them go.
                            std::vector<uint8_t>& copy = buffers[inPlace ? turn : 0];
                            copy.assign(bytes.data() + at, bytes.data() + std::min(at + piece, bytes.size()));
                            if (inPlace)
                                digest.addInPlace(copy.data(), copy.size());
                            else
                                digest.add(copy.data(), copy.size());
                            buffers[inPlace ? turn ^ 1 : 0].assign(copy.size(), 0xEE);
                        }
                        ASSERT_TRUE(digest.complete());
                        EXPECT_EQ(digestBytes(digest.finish()), want)
                            << shape.width << " x " << shape.height << " x " << shape.sampleBytes << ", pieces of "
                            << piece << ", " << threads << " threads besides the caller, "
                            << (unit == core::VectorUnit::None ? "one tile at a time" : "eight at once")
                            << (inPlace ? ", in place" : ", copied");
                    }
    }
}

// An image that stays in place, made known a piece at a time.
TEST(RawImageDigester, DigestsAResidentImageAsItIsMadeKnown) {
    const uint32_t width = 700, height = 600;
    std::vector<uint8_t> bytes(size_t(width) * height * 2);
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 29 + k / 4099);
    for (const size_t piece : {size_t(1) << 20, size_t(1001), bytes.size()})
        for (const auto unit : {core::VectorUnit::None, core::VectorUnit::Avx2}) {
            Scheduler scheduler(2);
            RawImageDigester digest({width, height, 2}, &scheduler, unit);
            for (size_t at = 0; at < bytes.size(); at += piece)
                digest.addResident(bytes.data(), std::min(at + piece, bytes.size()));
            ASSERT_TRUE(digest.complete());
            EXPECT_EQ(digestBytes(digest.finish()), dngcheck::rawImageDigestOf(bytes, width, height, 2)) << piece;
        }
}

// Samples in the host's order give the digest of their file bytes; with
// 8-bit codes, of their low bytes.
TEST(RawImageDigester, TakesHostSamplesAsTheFileStoresThem) {
    const uint32_t width = 300, height = 20;
    std::vector<uint16_t> samples(size_t(width) * height);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = uint16_t(k * 40503u);
    for (const unsigned sampleBytes : {1u, 2u}) {
        std::vector<uint8_t> bytes;
        for (uint16_t v : samples) {
            bytes.push_back(uint8_t(v));
            if (sampleBytes == 2) bytes.push_back(uint8_t(v >> 8));
        }
        RawImageDigester digest({width, height, sampleBytes}, nullptr);
        digest.addSamples(samples.data(), height);
        EXPECT_EQ(digestBytes(digest.finish()), dngcheck::rawImageDigestOf(bytes, width, height, sampleBytes));
    }
}

TEST(RawImageDigester, TakesSingleBytesForEightBitCodes) {
    EXPECT_EQ(digestSampleBytes(16, 0), 2u);
    EXPECT_EQ(digestSampleBytes(8, 256), 1u);
    EXPECT_EQ(digestSampleBytes(8, 0), 1u);
    EXPECT_EQ(digestSampleBytes(16, 256), 1u) << "a table of 256 values makes the samples 8-bit codes";
    EXPECT_EQ(digestSampleBytes(16, 257), 2u);
}

TEST(RawDataUniqueId, NamesTheRawDataOfOneShot) {
    DngTree tree;
    tree.ifd0.setAscii(tag::Make, "Leica Camera AG");
    tree.ifd0.setAscii(tag::CameraSerialNumber, "3106012");
    tree.exif.setAscii(tag::DateTimeOriginal, "2008:05:17 14:32:09");
    const codec::Md5Digest raw = codec::md5Of("raw", 3);
    const codec::Md5Digest id = rawDataUniqueId(raw, tree);
    EXPECT_EQ(rawDataUniqueId(raw, tree), id);
    EXPECT_NE(rawDataUniqueId(codec::md5Of("raw2", 4), tree), id);
    DngTree other = tree;
    other.ifd0.setAscii(tag::CameraSerialNumber, "3106013");
    EXPECT_NE(rawDataUniqueId(raw, other), id);
    other = tree;
    other.exif.setAscii(tag::DateTimeOriginal, "2008:05:17 14:32:10");
    EXPECT_NE(rawDataUniqueId(raw, other), id);
}

}  // namespace
