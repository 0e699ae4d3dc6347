#!/usr/bin/env bash
# Installs, on top of what scripts/install-deps.sh installs, what the Windows
# build and its tests need on Debian 12: the MinGW-w64 cross compiler (the
# "posix" variant, whose C++ library has std::thread), Wine to run the
# built programs (the package wine gives the wine command, wine64 the 64-bit
# loader) and GoogleTest's sources, built for Windows with the tests.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
AMBERTIDE_EXTRA_PACKAGES="g++-mingw-w64-x86-64-posix wine wine64 googletest" bash "$root/scripts/install-deps.sh"
