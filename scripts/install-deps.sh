#!/usr/bin/env bash
# Installs what building, testing and the example need on Debian 12.
# Does nothing when every package is present already, so repeated runs are fast.
set -euo pipefail

# dpkg-dev gives the package its library dependencies (dpkg-shlibdeps), and
# file is what CPack asks which of the package's files are programs before
# that; groff-base checks the man page; libjpeg62-turbo-dev decodes the
# camera's JPEG for the colour preview; libpng-dev writes the picture of a
# flat field (-fd); lintian and devscripts (its
# hardening-check) check the package as Debian checks its own. Nothing here
# may be taken for granted: a minimal Debian system has none of it
# (scripts/check-fresh-machine.sh proves the list on one).
# The tests on real card file systems mount FAT32, exFAT and NTFS images
# through FUSE (fuse3, fusefat, exfat-fuse, ntfs-3g; dosfstools and
# exfatprogs make the images, util-linux's losetup gives exFAT's driver its
# block device), and build their fault-injecting layer with libfuse3-dev.
# darktable (its darktable-cli, without the recommended packages: some 70
# packages, 20 MB to fetch) renders a flat frame with its gain maps, as a
# photographer's raw developer would. libopenraw-dev is the library of
# Xfce's thumbnailer, a reader of the colour previews in the tests.
packages=(cmake g++ make clang-14 libclang-rt-14-dev libgtest-dev libtiff-tools libimage-exiftool-perl exiv2 dcraw libraw-bin
          dpkg-dev file groff-base libjpeg62-turbo-dev libpng-dev lintian devscripts
          fuse3 libfuse3-dev pkg-config fusefat exfat-fuse ntfs-3g dosfstools exfatprogs darktable
          libopenraw-dev)
# Further packages a caller needs (scripts/install-windows-deps.sh).
read -r -a extra <<< "${AMBERTIDE_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "All build and test packages are installed."
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    else
        echo "Missing packages: ${missing[*]}" >&2
        echo "Run this script as root, or install sudo." >&2
        exit 1
    fi
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
