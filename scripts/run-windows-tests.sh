#!/usr/bin/env bash
# The Windows step of continuous integration: cross-builds the program and
# its tests with MinGW-w64 (scripts/build-windows.sh) and runs the tests
# under Wine, headless, with WINEDEBUG=-all and a Wine prefix of the build
# folder's own (build-windows/wine, made fresh for each run). Among them the
# recorded output digests, which the Linux build's same test checks too, and,
# when the Linux build is in build/ (scripts/run-tests.sh), the comparison
# of the two builds' DNGs for those cases. Exits non-zero on any failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# A fresh prefix, so that nothing of an earlier run (or of this machine's
# user) takes part.
rm -rf build-windows/wine
AMBERTIDE_LINUX_BUILD="$root/build" bash scripts/build-windows.sh --tests

export WINEPREFIX="$root/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# One Wine server for the whole run, so that each test program does not
# start and stop one; ended again however the run ends. The build's test
# listings may have left one running for a few seconds: it is ended first.
wineserver -k 2>/dev/null || true
wineserver -p
# Wine's own services start with the first program and inherit its standard
# output; started here, with none, they cannot keep a test's output open
# after the test has ended (CTest would wait for it).
wine wineboot </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT

cd build-windows
# A test that fails or times out is run once more: Wine, not the program,
# has been seen to hang now and then when the machine is busy, and once to
# end a test program at its start, with no output, on the first test of a
# run. The same tests run without a second try in the Linux, sanitizer and
# thread sanitizer builds, so a fault of the program still shows there.
ctest --output-on-failure --repeat until-pass:2 -j"${AMBERTIDE_JOBS:-$(nproc)}"
