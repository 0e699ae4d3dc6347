#!/usr/bin/env bash
# Builds the program, makes an example RAW+JPEG pair and converts it to DNG.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

if [ ! -x build/ambertide-fixture ]; then
    echo "The example maker is not built yet; this is what the program says without images:"
    empty="$(mktemp -d)"
    trap 'rm -rf "$empty"' EXIT
    status=0
    (cd "$empty" && "$root/build/ambertide") || status=$?
    echo "(exit status $status)"
    exit 0
fi

# A fresh example every time, so that the DNG is really written anew. Its
# JPG is a full-size colour picture, as the camera writes it, so that -e
# (the camera's JPEG as the DNG's colour preview) can be tried on it too.
rm -rf example
mkdir -p example
build/ambertide-fixture pair example L1000001 --camera-jpeg

echo
echo "== build/ambertide -i example/ -v"
build/ambertide -i example/ -v

echo
echo "== What was written:"
ls -l example

dng=example/L1000001.DNG
if [ ! -f "$dng" ]; then
    echo "No DNG was written." >&2
    exit 1
fi
echo
echo "== tiffinfo $dng"
{ tiffinfo "$dng" 2>/dev/null || true; } | head -40
echo
echo "== exiftool summary"
exiftool -s -FileType -Make -Model -UniqueCameraModel -ImageWidth -ImageHeight -BitsPerSample \
    -CFAPattern -BlackLevel -ExposureTime -FNumber -ISO -LensModel -DateTimeOriginal "$dng"

echo
echo "== build/ambertide -i example/ -e -r (the camera's JPEG as the colour preview; -r: the DNG exists)"
build/ambertide -i example/ -e -r
echo
echo "== The previews of $dng"
exiftool -a -s -G1 -SubfileType -ImageWidth -ImageHeight -Compression "$dng" | grep -v "^\[ExifIFD\]" || true
