#!/usr/bin/env bash
# Cross-builds the Windows program on Debian 12 with MinGW-w64 into
# build-windows/ and makes build-windows/ambertide-VERSION-win64.zip
# (ambertide.exe, lensdb.ini, README.md, LICENSE). The program is linked
# statically: it needs no DLL but Windows' own, which is checked here.
#
#   scripts/build-windows.sh [--tests]
#
# With --tests the test programs are built too (scripts/run-windows-tests.sh
# runs them under Wine).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

tests=OFF
if [ "${1:-}" = "--tests" ]; then tests=ON; fi

bash scripts/install-windows-deps.sh

jobs="${AMBERTIDE_JOBS:-$(nproc)}"
jpeg="$root/build-windows/jpeg"
AMBERTIDE_JOBS="$jobs" bash scripts/build-windows-jpeg.sh "$jpeg"
png="$root/build-windows/png"
AMBERTIDE_JOBS="$jobs" bash scripts/build-windows-png.sh "$png"
# AMBERTIDE_LINUX_BUILD: a Linux build folder whose DNGs the tests compare
# with the Windows build's.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DAMBERTIDE_TESTS="$tests" -DAMBERTIDE_LINUX_BUILD="${AMBERTIDE_LINUX_BUILD:-}" \
      -DJPEG_INCLUDE_DIR="$jpeg/include" -DJPEG_LIBRARY="$jpeg/lib/libjpeg.a" \
      -DPNG_PNG_INCLUDE_DIR="$png/include" -DPNG_LIBRARY="$png/lib/libpng.a" \
      -DZLIB_INCLUDE_DIR="$png/include" -DZLIB_LIBRARY="$png/lib/libz.a"
cmake --build build-windows -j"$jobs"
bash scripts/check-windows-dlls.sh build-windows/ambertide.exe
ls -l build-windows/ambertide-*-win64.zip
