#!/usr/bin/env bash
# The second pass of continuous integration: the whole test suite built with
# clang and AddressSanitizer + UndefinedBehaviorSanitizer (so it also proves
# that the suite builds with clang), the suite again with ThreadSanitizer
# (the scheduler's threads, their failures and waits), then every fuzz target
# for a bounded time (FUZZ_SECONDS, 30 by default) on its seeds and its
# regression inputs.
# Exits non-zero on any failing test or any finding.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

jobs="$(nproc)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBERTIDE_SANITIZE=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j"$jobs")

CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAMBERTIDE_THREAD_SANITIZE=ON
cmake --build build-tsan -j"$jobs"
# Left out of this pass: the package and installation checks, which start no
# thread of the program's own, and the tests whose subject is an outside
# reader's verdict on our files (the DNG SDK's validator, LibRaw, exiftool,
# exiv2, libtiff, darktable, libopenraw). Those run the program on the same
# paths as the tests kept here, but spend most of their time in the program
# slowed many times by the sanitizer for files only the reader looks at: on a
# 2-core machine they were a third of this pass. The plain and the address
# sanitizer passes still run them.
outsideReaders='(DngSdk|Exiftool|Exiv2|LibRaw|Libopenraw|Darktable|RawDecoders|RawIdentify|Tiffdump|Libtiff)'
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j"$jobs" -E "^(Installed|Package)\\.|$outsideReaders|^(RealReaders|TiledDngReaders|LensMetadataReaders|RepairRealReadersTest|ExiftoolAgreement)\\.")

bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
