#include "codec/Md5.h"

#include <algorithm>
#include <cstring>

#include "core/Compiler.h"

#if AMBERTIDE_AVX2_VERSIONS
#include <immintrin.h>
#endif

namespace codec {

namespace {

// The 64 steps of RFC 1321: the word of the block each takes, its constant
// (the integer part of 2^32 x |sin(step + 1)|) and its rotation.
constexpr uint8_t kStepWord[64] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    1, 6, 11, 0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12,
    5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2,
    0, 7, 14, 5, 12, 3, 10, 1, 8, 15, 6, 13, 4, 11, 2, 9,
};
constexpr uint32_t kStepConstant[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr uint8_t kStepShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// The four rounds on the block's sixteen words x: one digest (Word
// uint32_t) or several side by side (a vector of them), the same code for
// both. Always inlined, so that each caller is compiled for its processors.
template <typename Word>
AMBERTIDE_ALWAYS_INLINE void rounds(Word state[4], const Word x[16]) {
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    AMBERTIDE_UNROLL_FULLY
    for (unsigned step = 0; step < 64; ++step) {
        Word mixed;
        // F and G in the forms with one operation fewer.
        if (step < 16)
            mixed = d ^ (b & (c ^ d));
        else if (step < 32)
            mixed = c ^ (d & (b ^ c));
        else if (step < 48)
            mixed = b ^ c ^ d;
        else
            mixed = c ^ (b | ~d);
        const Word sum = a + mixed + x[kStepWord[step]] + kStepConstant[step];
        const unsigned shift = kStepShift[step];
        const Word next = b + ((sum << shift) | (sum >> (32 - shift)));
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// Word i of a block, least significant byte first on every host.
inline uint32_t wordOf(const uint8_t* block, unsigned i) {
    const uint8_t* p = block + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void transform(uint32_t state[4], const uint8_t* block) {
    uint32_t x[16];
    for (unsigned k = 0; k < 16; ++k) x[k] = wordOf(block, k);
    rounds(state, x);
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, pending_{} {}

void Md5::addBlocks(const uint8_t* blocks, size_t count) {
    for (size_t k = 0; k < count; ++k) transform(state_, blocks + 64 * k);
}

void Md5::add(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    length_ += length;
    if (pendingLength_ > 0) {
        const size_t n = std::min(length, 64 - pendingLength_);
        std::memcpy(pending_ + pendingLength_, bytes, n);
        pendingLength_ += n;
        bytes += n;
        length -= n;
        if (pendingLength_ < 64) return;
        addBlocks(pending_, 1);
        pendingLength_ = 0;
    }
    addBlocks(bytes, length / 64);
    const size_t rest = length % 64;
    if (rest > 0) std::memcpy(pending_, bytes + length - rest, rest);
    pendingLength_ = rest;
}

Md5Digest Md5::finish() {
    // One bit 1, zeros up to 56 bytes of the last block, then the length in
    // bits, least significant byte first.
    const uint64_t bits = length_ * 8;
    uint8_t tail[72] = {0x80};
    const size_t zeros = (pendingLength_ < 56 ? 56 : 120) - pendingLength_;
    for (unsigned k = 0; k < 8; ++k) tail[zeros + k] = uint8_t(bits >> (8 * k));
    add(tail, zeros + 8);
    Md5Digest digest{};
    for (unsigned k = 0; k < 16; ++k) digest[k] = uint8_t(state_[k / 4] >> (8 * (k % 4)));
    return digest;
}

Md5Digest md5Of(const void* data, size_t length) {
    Md5 md5;
    md5.add(data, length);
    return md5.finish();
}

}  // namespace codec

namespace codec {

#if AMBERTIDE_AVX2_VERSIONS

namespace {

// The eight words of block + 32 * half at each of the eight offsets, turned
// into eight words of eight lanes (an 8 x 8 transposition of 32-bit words),
// stored at x[0], x + step, ... x + 7 * step (x86 is little-endian).
AMBERTIDE_TARGET_AVX2 AMBERTIDE_ALWAYS_INLINE void transposeEight(const uint8_t* block, const int32_t offsets[8],
                                                                   int half, __m256i* x, size_t step) {
    __m256i r[8];
    for (int lane = 0; lane < 8; ++lane)
        r[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + offsets[lane] + 32 * half));
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    x[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    x[step] = _mm256_permute2x128_si256(u1, u5, 0x20);
    x[2 * step] = _mm256_permute2x128_si256(u2, u6, 0x20);
    x[3 * step] = _mm256_permute2x128_si256(u3, u7, 0x20);
    x[4 * step] = _mm256_permute2x128_si256(u0, u4, 0x31);
    x[5 * step] = _mm256_permute2x128_si256(u1, u5, 0x31);
    x[6 * step] = _mm256_permute2x128_si256(u2, u6, 0x31);
    x[7 * step] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The Lanes states of lanesAtOnce (8 or 16), word k of each lane side by
// side. Sixteen lanes are two independent chains of eight in the same
// instructions' stream, which the processor overlaps: each step of MD5
// waits for the one before, so one chain leaves its units idle.
template <typename Word, size_t Lanes>
AMBERTIDE_TARGET_AVX2 void lanesAtOnce(uint32_t* const states[], const uint8_t* const lanes[], size_t pieceBytes,
                                       size_t stride, size_t pieces) {
    static_assert(sizeof(Word) == 4 * Lanes && Lanes % 8 == 0, "eight lanes to a 256-bit register");
    constexpr size_t kRegisters = Lanes / 8;
    alignas(32) int32_t offsets[Lanes];
    for (size_t lane = 0; lane < Lanes; ++lane) offsets[lane] = static_cast<int32_t>(lanes[lane] - lanes[0]);
    Word state[4];
    for (int k = 0; k < 4; ++k)
        for (size_t lane = 0; lane < Lanes; ++lane) state[k][lane] = states[lane][k];
    for (size_t piece = 0; piece < pieces; ++piece)
        for (size_t at = 0; at < pieceBytes; at += 64) {
            const uint8_t* block = lanes[0] + piece * stride + at;
            alignas(64) Word x[16];
            auto* registers = reinterpret_cast<__m256i*>(x);
            for (size_t part = 0; part < kRegisters; ++part)
                for (int half = 0; half < 2; ++half)
                    transposeEight(block, offsets + 8 * part, half,
                                   registers + 8 * size_t(half) * kRegisters + part, kRegisters);
            rounds(state, x);
        }
    for (size_t lane = 0; lane < Lanes; ++lane)
        for (int k = 0; k < 4; ++k) states[lane][k] = state[k][lane];
}

}  // namespace

#endif

bool md5LanesAtOnceAvailable() { return core::widestVectorUnit() != core::VectorUnit::None; }

bool md5LanesAtOnce(size_t count, Md5* const digests[], const uint8_t* const lanes[], size_t pieceBytes,
                    size_t stride, size_t pieces) {
#if AMBERTIDE_AVX2_VERSIONS
    if (!md5LanesAtOnceAvailable() || pieceBytes % 64 != 0 || (count != 8 && count != 16)) return false;
    for (size_t lane = 0; lane < count; ++lane)
        if (digests[lane]->pendingLength_ != 0) return false;
    uint32_t* states[16];
    for (size_t lane = 0; lane < count; ++lane) states[lane] = digests[lane]->state_;
    if (count == 8)
        lanesAtOnce<core::U32x8, 8>(states, lanes, pieceBytes, stride, pieces);
    else
        lanesAtOnce<core::U32x16, 16>(states, lanes, pieceBytes, stride, pieces);
    for (size_t lane = 0; lane < count; ++lane) digests[lane]->length_ += uint64_t(pieces) * pieceBytes;
    return true;
#else
    (void)count, (void)digests, (void)lanes, (void)pieceBytes, (void)stride, (void)pieces;
    return false;
#endif
}

}  // namespace codec
