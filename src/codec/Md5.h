#pragma once
// The MD5 message digest (RFC 1321), which the DNG format uses for its raw
// image digests: the same 16 bytes on every system for the same message.
#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

using Md5Digest = std::array<uint8_t, 16>;

// A digest in the making: bytes go in with add, in as many calls as
// wanted, and finish gives the digest of all of them.
class Md5 {
public:
    Md5();
    void add(const void* data, size_t length);
    // The digest of every byte added; the object is spent afterwards.
    [[nodiscard]] Md5Digest finish();

private:
    friend bool md5LanesAtOnce(size_t count, Md5* const digests[], const uint8_t* const lanes[],
                               size_t pieceBytes, size_t stride, size_t pieces);
    void addBlocks(const uint8_t* blocks, size_t count);

    uint32_t state_[4];
    uint64_t length_ = 0;  // bytes added
    uint8_t pending_[64];  // the start of an incomplete block
    size_t pendingLength_ = 0;
};

// The digest of one message.
[[nodiscard]] Md5Digest md5Of(const void* data, size_t length);

// Where the processor has AVX2: adds to count digests in the making at
// once (8 or 16; sixteen take about a third less time than two calls of
// eight), each of them a different object holding whole 64-byte blocks so
// far: to digests[i], pieces pieces of pieceBytes bytes (a multiple of 64),
// piece p at lanes[i] + p * stride, each lane less than 2 GiB from
// lanes[0]. Lanes may repeat. False, and nothing done, on other processors
// or when a digest holds part of a block.
[[nodiscard]] bool md5LanesAtOnce(size_t count, Md5* const digests[], const uint8_t* const lanes[],
                                  size_t pieceBytes, size_t stride, size_t pieces);
// Whether md5LanesAtOnce works on this processor.
[[nodiscard]] bool md5LanesAtOnceAvailable();

}  // namespace codec
