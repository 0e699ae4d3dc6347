#include "codec/Md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hexOf(const codec::Md5Digest& digest) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, GivesTheDigestsOfRfc1321) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const std::string message = c.message;
        EXPECT_EQ(hexOf(codec::md5Of(message.data(), message.size())), c.digest) << '"' << message << '"';
    }
}

// A message given in pieces of any length, across the 64-byte blocks and the
// padding's two cases (a last block with room for the length, and one
// without), has the digest of the whole.
TEST(Md5, GivesTheSameDigestForAMessageInPieces) {
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::vector<uint8_t> message(length);
        for (size_t k = 0; k < length; ++k) message[k] = uint8_t(k * 7 + 3);
        const codec::Md5Digest whole = codec::md5Of(message.data(), message.size());
        for (size_t piece : {1u, 3u, 17u, 64u, 100u}) {
            codec::Md5 md5;
            for (size_t at = 0; at < length; at += piece) md5.add(message.data() + at, std::min(piece, length - at));
            EXPECT_EQ(md5.finish(), whole) << length << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace

namespace {

// Eight or sixteen messages of pieces spread over a buffer, some lanes the
// same and some before the first, give each message's own digest, also
// when they go on from digests in the making and go on afterwards.
TEST(Md5, DigestsMessagesSideBySideAsOneByOne) {
    if (!codec::md5LanesAtOnceAvailable()) GTEST_SKIP() << "the processor has no AVX2";
    std::vector<uint8_t> buffer(64 * 1024);
    for (size_t k = 0; k < buffer.size(); ++k) buffer[k] = uint8_t(k * 13 + k / 251);
    const size_t pieceBytes = 128, stride = 4096, pieces = 5;
    const size_t starts[16] = {1024, 0, 1152, 1152, 2048, 640, 3968, 64, 192, 2048, 1280, 3840, 256, 0, 512, 3712};
    for (const size_t count : {size_t(8), size_t(16)}) {
        const uint8_t* lanes[16];
        codec::Md5 md5s[16];
        codec::Md5* digests[16];
        for (size_t lane = 0; lane < count; ++lane) {
            lanes[lane] = buffer.data() + starts[lane];
            md5s[lane].add(buffer.data() + 40000 + 64 * lane, 64 * lane);
            digests[lane] = &md5s[lane];
        }
        ASSERT_TRUE(codec::md5LanesAtOnce(count, digests, lanes, pieceBytes, stride, pieces));
        for (size_t lane = 0; lane < count; ++lane) {
            std::vector<uint8_t> message(buffer.data() + 40000 + 64 * lane, buffer.data() + 40000 + 128 * lane);
            for (size_t p = 0; p < pieces; ++p)
                message.insert(message.end(), lanes[lane] + p * stride, lanes[lane] + p * stride + pieceBytes);
            md5s[lane].add("tail", 4);
            message.insert(message.end(), {'t', 'a', 'i', 'l'});
            EXPECT_EQ(md5s[lane].finish(), codec::md5Of(message.data(), message.size()))
                << count << " lanes, lane " << lane;
        }
        codec::Md5 fresh[16], halfBlock;
        halfBlock.add(buffer.data(), 32);
        for (size_t lane = 0; lane < count; ++lane) digests[lane] = lane == 3 ? &halfBlock : &fresh[lane];
        EXPECT_FALSE(codec::md5LanesAtOnce(count, digests, lanes, pieceBytes, stride, pieces))
            << "a digest holding part of a block cannot go on side by side";
    }
}

}  // namespace
