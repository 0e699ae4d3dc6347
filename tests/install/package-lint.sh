#!/usr/bin/env bash
# The Debian package as a Debian packager checks it: made with cpack, it has
# the copyright file (made from LICENSE) and a changelog whose latest entry
# is the package's version; lintian finds no error or warning and no
# hardening fault at any level, and hardening-check finds the program built
# as Debian 12 builds its packages (PIE, stack protector, fortified
# functions, read-only relocations, bound at start; control flow protection
# is not among Debian 12's defaults, so it is not asked for).
#
#   package-lint.sh BUILD_DIR SOURCE_DIR
#
# Exits 77 (skipped) when lintian or hardening-check (package devscripts) is
# missing, after the checks that need neither.
set -euo pipefail

build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/package/ambertide_*.deb)
dpkg-deb -x "$deb" "$scratch/root"
doc="$scratch/root/usr/share/doc/ambertide"

sh "$source/scripts/make-copyright.sh" "$source/LICENSE" "$scratch/copyright"
cmp "$doc/copyright" "$scratch/copyright" ||
    fail "the package's copyright file is not the one made from LICENSE"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no licence"
[ ! -e "$doc/LICENSE" ] || fail "LICENSE is installed beside the copyright file that holds it"
version=$(dpkg-deb -f "$deb" Version)
latest=$(gzip -dc "$doc/changelog.gz" | head -n 1)
case "$latest" in
    "ambertide ($version) "*) ;;
    *) fail "the changelog's latest entry \"$latest\" is not of version $version" ;;
esac
echo "package: $(basename "$deb"), copyright and changelog of $version: OK"

for tool in lintian hardening-check; do
    if ! command -v "$tool" > /dev/null; then
        echo "Skipped: $tool is not installed (scripts/install-deps.sh installs it)."
        exit 77
    fi
done

# Every tag down to the pedantic ones is shown, so that the log says what
# is left; errors and warnings fail, and so does a hardening tag of any level.
status=0
lintian --fail-on error,warning --display-level '>=pedantic' "$deb" > "$scratch/lintian.txt" 2>&1 || status=$?
cat "$scratch/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian ended with status $status"
if grep -E '^[A-Z]: ambertide: hardening-' "$scratch/lintian.txt"; then fail "lintian found hardening faults"; fi

hardening-check --nocfprotection "$scratch/root/usr/bin/ambertide" || fail "hardening-check"
echo "package checks: OK"
