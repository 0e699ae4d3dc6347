#pragma once
// The compiler's own extensions, each with a plain fallback, so that the rest
// of the code needs none of them by name and builds with any C++17 compiler.
#include <algorithm>
#include <cstdint>
#include <cstring>

// Lets the compiler check a printf-style format against its arguments
// (GCC and clang; nothing elsewhere). The positions count from 1, and a
// member function's hidden this is position 1.
#if defined(__MINGW32__)
// The Windows build prints through MinGW's own C99 printf
// (__USE_MINGW_ANSI_STDIO, set by CMake), whose formats are GNU's, not
// those of the Microsoft runtime that "printf" names there.
#define AMBERTIDE_PRINTF_FORMAT(formatPosition, firstArgument) \
    __attribute__((format(gnu_printf, formatPosition, firstArgument)))
#elif defined(__GNUC__) || defined(__clang__)
#define AMBERTIDE_PRINTF_FORMAT(formatPosition, firstArgument) \
    __attribute__((format(printf, formatPosition, firstArgument)))
#else
#define AMBERTIDE_PRINTF_FORMAT(formatPosition, firstArgument)
#endif

// A function compiled a second time for processors with AVX2, chosen while
// the program runs (GCC and clang on x86): AMBERTIDE_TARGET_AVX2 marks the
// second version, core::processorHasAvx2() says whether it may run, and
// core::U64x4 is four 64-bit numbers that such a function works on at once.
// Likewise AMBERTIDE_TARGET_AVX512 and core::processorHasAvx512() for
// processors with AVX-512 and its 64-bit multiplication (F and DQ), and
// core::U64x8, eight 64-bit numbers (core::U32x8 and core::U32x16: eight and
// sixteen 32-bit ones, the latter as two of the former with AVX2). Elsewhere AMBERTIDE_AVX2_VERSIONS is 0
// and only the plain version exists.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define AMBERTIDE_AVX2_VERSIONS 1
#define AMBERTIDE_TARGET_AVX2 __attribute__((target("avx2")))
#define AMBERTIDE_TARGET_AVX512 __attribute__((target("avx512f,avx512dq")))
#else
#define AMBERTIDE_AVX2_VERSIONS 0
#endif

// Before a loop of a fixed number of steps, asks for it to be unrolled
// whole, so that each step's constants become part of its instructions.
// An always-inlined function: AMBERTIDE_ALWAYS_INLINE.
#if defined(__GNUC__) || defined(__clang__)
#define AMBERTIDE_UNROLL_FULLY _Pragma("GCC unroll 64")
#define AMBERTIDE_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define AMBERTIDE_UNROLL_FULLY
#define AMBERTIDE_ALWAYS_INLINE inline
#endif

namespace core {

#if AMBERTIDE_AVX2_VERSIONS
typedef uint64_t U64x4 __attribute__((vector_size(32)));
typedef uint64_t U64x8 __attribute__((vector_size(64)));
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef uint32_t U32x16 __attribute__((vector_size(64)));
inline bool processorHasAvx2() { return __builtin_cpu_supports("avx2"); }
inline bool processorHasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

// The widest of the versions above that a function may use, in order: a
// caller may ask for a narrower one (a test of every version gives the
// same result), never for one the processor lacks.
enum class VectorUnit { None, Avx2, Avx512 };

// The widest version this processor runs.
inline VectorUnit widestVectorUnit() {
#if AMBERTIDE_AVX2_VERSIONS
    static const VectorUnit widest = processorHasAvx512() ? VectorUnit::Avx512
                                     : processorHasAvx2() ? VectorUnit::Avx2
                                                          : VectorUnit::None;
    return widest;
#else
    return VectorUnit::None;
#endif
}

// The narrower of wanted and what this processor runs.
inline VectorUnit usableVectorUnit(VectorUnit wanted) { return std::min(wanted, widestVectorUnit()); }

// True when the host stores multi-byte numbers least significant byte first.
// The files the program reads and writes are little-endian, so on such a
// host a buffer of 16-bit samples already holds the file's bytes.
inline bool hostIsLittleEndian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
#endif
}

}  // namespace core
