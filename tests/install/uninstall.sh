#!/usr/bin/env bash
# The removal of an install made with cmake --install: the build's install
# into a scratch prefix that already holds a file of another program, its
# list of files given a scratch place (so that the build folder's own stays
# as it is), then the removal that the target uninstall runs. Every file of
# the install and the program's own folders are gone, the other program's
# file stays, the list is removed too, and a second removal says there is
# nothing to remove.
#
#   uninstall.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
list="$scratch/installed-files.txt"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$prefix/bin"
echo "another program" > "$prefix/bin/other"
env -u DESTDIR cmake -DCMAKE_INSTALL_PREFIX="$prefix" -Dambertide_installed_list="$list" -P "$build/cmake_install.cmake" \
    > "$scratch/install.log" || { cat "$scratch/install.log"; fail "the install"; }
[ -x "$prefix/bin/ambertide" ] || fail "the program was not installed"
[ -f "$prefix/share/bash-completion/completions/ambertide" ] || fail "the bash completion was not installed"
installed=$(cd "$prefix" && find . -type f ! -path ./bin/other | sed 's|^\./||' | LC_ALL=C sort)
listed=$(sed "s|^$prefix/||" "$list" | LC_ALL=C sort)
[ "$installed" = "$listed" ] || fail "the list [$(echo $listed)] is not what was installed [$(echo $installed)]"

cmake -DMANIFEST="$list" -P "$source/cmake/uninstall.cmake" > "$scratch/uninstall.log" ||
    { cat "$scratch/uninstall.log"; fail "the removal"; }
left=$(cd "$prefix" && find . ! -type d ! -path ./bin/other)
[ -z "$left" ] || fail "files are left: $left"
own=$(find "$prefix" -name ambertide)
[ -z "$own" ] || fail "the program's folders are left: $own"
[ "$(cat "$prefix/bin/other")" = "another program" ] || fail "another program's file was touched"
[ ! -e "$list" ] || fail "the list of the removed install is left"

if cmake -DMANIFEST="$list" -P "$source/cmake/uninstall.cmake" > "$scratch/again.log" 2>&1; then
    fail "a second removal did not fail"
fi
grep -q "Nothing to remove" "$scratch/again.log" || { cat "$scratch/again.log"; fail "a second removal did not say why"; }
echo "uninstall: OK"
