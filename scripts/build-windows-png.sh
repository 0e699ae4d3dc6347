#!/usr/bin/env bash
# The PNG library for the Windows build, and the zlib it needs. Debian has no
# MinGW build of them, so Debian 12's own source packages of the Linux
# build's libraries (libpng1.6 and zlib) are fetched with apt-get source,
# through a source list of its own that leaves the system's apt set-up as it
# is, and built as static libraries with the MinGW-w64 toolchain, as
# scripts/build-windows-jpeg.sh does for the JPEG library.
#
#   build-windows-png.sh FOLDER
#
# leaves FOLDER/include (png.h, zlib.h and their headers) and
# FOLDER/lib/libpng.a and FOLDER/lib/libz.a; does nothing when they are
# there already.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
if [ -f "$out/lib/libpng.a" ] && [ -f "$out/lib/libz.a" ] && [ -f "$out/include/png.h" ]; then exit 0; fi

work="$out/source"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/fetched" "$out/include" "$out/lib"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/sources.list"
apt_own=(-q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
         -o Dir::State::Lists="$work/lists")
apt-get "${apt_own[@]}" update
(cd "$work/fetched" && apt-get "${apt_own[@]}" source --download-only zlib libpng1.6)
jobs="${AMBERTIDE_JOBS:-$(nproc)}"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release)

zlib_dsc=$(ls "$work"/fetched/zlib_*.dsc)
dpkg-source -x "$zlib_dsc" "$work/zlib" >/dev/null 2>&1
cmake -S "$work/zlib" -B "$work/zlib-build" "${toolchain[@]}" >/dev/null
cmake --build "$work/zlib-build" --target zlibstatic -j"$jobs" >/dev/null
cp "$work/zlib/zlib.h" "$work/zlib-build/zconf.h" "$out/include/"
cp "$work/zlib-build/libzlibstatic.a" "$out/lib/libz.a"

png_dsc=$(ls "$work"/fetched/libpng1.6_*.dsc)
dpkg-source -x "$png_dsc" "$work/png" >/dev/null 2>&1
cmake -S "$work/png" -B "$work/png-build" "${toolchain[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
      -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$out/include" -DZLIB_LIBRARY="$out/lib/libz.a" >/dev/null
cmake --build "$work/png-build" --target png_static -j"$jobs" >/dev/null
cp "$work/png/png.h" "$work/png/pngconf.h" "$work/png-build/pnglibconf.h" "$out/include/"
cp "$work/png-build"/libpng16*.a "$out/lib/libpng.a"
rm -rf "$work"
echo "Built the PNG library and zlib for Windows from $(basename "$png_dsc") and $(basename "$zlib_dsc")"
