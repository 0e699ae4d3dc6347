/*
 * Reads a file in pieces of 1 MiB, feeds them to a running SHA-256 and returns the digest as text.
 * Bytes gather in blocks of 64, and each full block is mixed into eight 32-bit words of state that
 * carry over to the next. Padding and the message's length in bits close the last block. One
 * digest object serves one message: add as often as needed, then finish once, since finish pads
 * and changes the state.
 */
#include "support/Sha256.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace testsupport {

namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
constexpr uint32_t rotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class Sha256 {
public:
    // Hashes whole blocks straight from the caller's memory while nothing is buffered, and
    // collects the rest in block_. Adding 100 bytes to a new object hashes 64 and keeps 36; 40
    // more fill the block with 28 and leave 12. filled_ is below 64 on return, so finish has room
    // for its marker byte.
    void add(const uint8_t* data, size_t length) {
        total_ += length;
        while (length > 0) {
            if (filled_ == 0 && length >= 64) {
                compress(data);
                data += 64;
                length -= 64;
                continue;
            }
            const size_t take = std::min(64 - filled_, length);
            std::memcpy(block_.data() + filled_, data, take);
            filled_ += take;
            data += take;
            length -= take;
            if (filled_ == 64) compressBlock();
        }
    }

    std::string finish() {
        // The padding below goes straight into block_, so total_ counts message bytes alone.
        const uint64_t bits = total_ * 8;
        block_[filled_++] = 0x80;
        // The length needs the last 8 bytes of a block. A message of 55 bytes fills 56 with its
        // marker and still fits; one of 56 bytes fills 57, so this block is zeroed out and the
        // length goes into another.
        if (filled_ > 56) {
            while (filled_ < 64) block_[filled_++] = 0;
            compressBlock();
        }
        while (filled_ < 56) block_[filled_++] = 0;
        // The length is stored with its highest byte first, as the words of a block are read.
        for (int i = 7; i >= 0; --i) block_[filled_++] = static_cast<uint8_t>(bits >> (8 * i));
        compressBlock();
        static const char* const kHex = "0123456789abcdef";
        std::string text;
        for (uint32_t word : state_)
            for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHex[(word >> shift) & 0xf]);
        return text;
    }

private:
    void compressBlock() {
        compress(block_.data());
        filled_ = 0;
    }

    void compress(const uint8_t* block) {
        std::array<uint32_t, 64> w{};
        for (size_t i = 0; i < 16; ++i)
            w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
                   uint32_t(block[4 * i + 3]);
        for (size_t i = 16; i < 64; ++i) {
            const uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
        uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
        for (size_t i = 0; i < 64; ++i) {
            const uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
            const uint32_t t1 = h + s1 + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
            const uint32_t t2 = s0 + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        const uint32_t next[8] = {a, b, c, d, e, f, g, h};
        // Adding to the old state, not replacing it, makes the digest depend on every earlier
        // block.
        for (size_t i = 0; i < 8; ++i) state_[i] += next[i];
    }

    std::array<uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<uint8_t, 64> block_{};
    size_t filled_ = 0;
    uint64_t total_ = 0;
};

}  // namespace

std::string sha256OfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    Sha256 digest;
    std::vector<char> chunk(size_t(1) << 20);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read normally comes up short and fails the stream, yet its bytes count, so they
        // are added before the loop tests the stream again.
        digest.add(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end sets the fail bit too; only bad() tells a real read error from it.
    if (in.bad()) return {};
    return digest.finish();
}

}  // namespace testsupport
