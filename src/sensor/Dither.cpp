#include "sensor/Dither.h"

#include <cstring>

#include "core/Compiler.h"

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

Dither Dither::forRow(uint64_t imageSeed, size_t row) {
    // Mixed, so that neighbouring rows start far apart in the sequence.
    return Dither(mixed(imageSeed ^ (static_cast<uint64_t>(row) * kGamma)));
}

namespace {

// The four draws of one step, lowest 16 bits first.
void storeDraws(uint16_t* out, uint64_t bits) {
    out[0] = static_cast<uint16_t>(bits);
    out[1] = static_cast<uint16_t>(bits >> 16);
    out[2] = static_cast<uint16_t>(bits >> 32);
    out[3] = static_cast<uint16_t>(bits >> 48);
}

#if AMBERTIDE_AVX2_VERSIONS
// Steps 1 to steps after state, as many as fill whole groups of Lanes: the
// counter of step i is state + i x kGamma, so the steps do not wait for each
// other. x86 stores little-endian, so a step's 64 bits are its four draws in
// order. Returns the steps done. Always inlined into the versions below, so
// that each is compiled for its own processors.
template <typename Vector, size_t Lanes>
__attribute__((always_inline)) inline size_t fillStepsAtOnce(uint64_t state, uint16_t* out, size_t steps) {
    Vector counter;
    Vector stride;
    for (size_t lane = 0; lane < Lanes; ++lane) {
        counter[lane] = state + (lane + 1) * kGamma;
        stride[lane] = Lanes * kGamma;
    }
    size_t i = 0;
    for (; i + Lanes <= steps; i += Lanes) {
        Vector z = counter;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z = z ^ (z >> 31);
        std::memcpy(out + 4 * i, &z, sizeof z);
        counter += stride;
    }
    return i;
}

AMBERTIDE_TARGET_AVX2 size_t fillStepsFourAtOnce(uint64_t state, uint16_t* out, size_t steps) {
    return fillStepsAtOnce<core::U64x4, 4>(state, out, steps);
}

// AVX-512 multiplies 64-bit numbers itself; AVX2 puts each product together
// from three 32-bit ones.
AMBERTIDE_TARGET_AVX512 size_t fillStepsEightAtOnce(uint64_t state, uint16_t* out, size_t steps) {
    return fillStepsAtOnce<core::U64x8, 8>(state, out, steps);
}

#endif

// The steps done at once by the version of unit.
size_t fillStepsAtOnce(core::VectorUnit unit, uint64_t state, uint16_t* out, size_t steps) {
#if AMBERTIDE_AVX2_VERSIONS
    if (unit == core::VectorUnit::Avx512) return fillStepsEightAtOnce(state, out, steps);
    if (unit == core::VectorUnit::Avx2) return fillStepsFourAtOnce(state, out, steps);
#endif
    (void)unit, (void)state, (void)out, (void)steps;
    return 0;
}

}  // namespace

// splitmix64: a counter stepped by an odd constant and mixed; every seed,
// zero included, starts a full-period sequence.
void Dither::fill(uint16_t* out, size_t count) {
    const size_t steps = count / 4;
    const uint64_t state = state_;
    const size_t done = fillStepsAtOnce(unit_, state, out, steps);
    for (size_t i = done; i < steps; ++i) storeDraws(out + 4 * i, mixed(state + (i + 1) * kGamma));
    uint64_t last = state + steps * kGamma;
    if (count % 4 != 0) {
        last += kGamma;
        uint64_t bits = mixed(last);
        for (size_t i = steps * 4; i < count; ++i, bits >>= 16) out[i] = static_cast<uint16_t>(bits);
    }
    state_ = last;
}
