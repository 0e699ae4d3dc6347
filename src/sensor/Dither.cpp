#include "sensor/Dither.h"

namespace {

// 64-bit FNV-1a over bytes, continuing from hash.
uint64_t fnv1a(uint64_t hash, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

uint64_t Dither::seedFor(uint32_t camera, const std::string& imageName) {
    // The serial number byte by byte, least significant first, so the seed
    // does not depend on the machine's byte order.
    const unsigned char serial[4] = {static_cast<unsigned char>(camera), static_cast<unsigned char>(camera >> 8),
                                     static_cast<unsigned char>(camera >> 16),
                                     static_cast<unsigned char>(camera >> 24)};
    const uint64_t hash = fnv1a(0xcbf29ce484222325ULL, serial, sizeof serial);
    return fnv1a(hash, reinterpret_cast<const unsigned char*>(imageName.data()), imageName.size());
}

namespace {

constexpr uint64_t kGamma = 0x9e3779b97f4a7c15ULL;

// splitmix64's output for one counter value.
inline uint64_t mixed(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

// splitmix64: a counter stepped by an odd constant and mixed; every seed,
// zero included, starts a full-period sequence.
void Dither::fill(uint16_t* out, size_t count) {
    const size_t steps = count / 4;
    uint64_t state = state_;
    for (size_t i = 0; i < steps; ++i) {
        state += kGamma;
        const uint64_t bits = mixed(state);
        // Lowest 16 bits first: on most machines the step is then one store.
        out[4 * i] = static_cast<uint16_t>(bits);
        out[4 * i + 1] = static_cast<uint16_t>(bits >> 16);
        out[4 * i + 2] = static_cast<uint16_t>(bits >> 32);
        out[4 * i + 3] = static_cast<uint16_t>(bits >> 48);
    }
    if (count % 4 != 0) {
        state += kGamma;
        uint64_t bits = mixed(state);
        for (size_t i = steps * 4; i < count; ++i, bits >>= 16) out[i] = static_cast<uint16_t>(bits);
    }
    state_ = state;
}
