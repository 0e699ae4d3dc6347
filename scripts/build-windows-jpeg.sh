#!/usr/bin/env bash
# The JPEG library for the Windows build. Debian has no MinGW build of it, so
# Debian 12's own source package of the Linux build's library
# (libjpeg-turbo, the source of libjpeg62-turbo) is fetched with apt-get
# source, through a source list of its own that leaves the system's apt
# set-up as it is, and built as a static library with the MinGW-w64
# toolchain. The same code decodes the camera's JPEG on both systems.
#
#   build-windows-jpeg.sh FOLDER
#
# leaves FOLDER/include (jpeglib.h and its headers) and FOLDER/lib/libjpeg.a;
# does nothing when they are there already.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
if [ -f "$out/lib/libjpeg.a" ] && [ -f "$out/include/jpeglib.h" ]; then exit 0; fi

work="$out/source"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/fetched"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$work/sources.list"
apt_own=(-q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
         -o Dir::State::Lists="$work/lists")
apt-get "${apt_own[@]}" update
(cd "$work/fetched" && apt-get "${apt_own[@]}" source --download-only libjpeg-turbo)
dsc=$(ls "$work"/fetched/libjpeg-turbo_*.dsc)
dpkg-source -x "$dsc" "$work/tree" >/dev/null 2>&1

# Without the SIMD code (it needs nasm): libjpeg-turbo's plain C code gives
# the same pixels for the accurate integer transforms and the colour steps.
cmake -S "$work/tree" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/prefix" -DWITH_SIMD=0 -DENABLE_SHARED=0 \
      -DENABLE_STATIC=1 -DWITH_TURBOJPEG=0 >/dev/null
cmake --build "$work/build" --target jpeg-static -j"${AMBERTIDE_JOBS:-$(nproc)}" >/dev/null
mkdir -p "$out/include" "$out/lib"
cp "$work/tree"/jpeglib.h "$work/tree"/jerror.h "$work/tree"/jmorecfg.h "$work/build"/jconfig.h "$out/include/"
cp "$work/build/libjpeg.a" "$out/lib/"
rm -rf "$work"
echo "Built the JPEG library for Windows from $(basename "$dsc")"
