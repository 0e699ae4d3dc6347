#!/usr/bin/env bash
# The Windows build writes the bytes the Linux build writes: both builds run
# the recorded cases of the digest test (its conversions and repairs, each
# also checked against its recorded digest there) and keep the files they
# wrote, which are then compared byte for byte, case for case.
#
#   same-bytes-as-linux.sh LINUX_TEST_CLI WINDOWS_TEST_CLI.exe WINE...
set -euo pipefail

linux=$1
windows=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/linux" "$scratch/windows"

status=0
AMBERTIDE_KEEP_OUTPUTS="$scratch/linux" "$linux" --gtest_filter='OutputDigest.*' >"$scratch/linux.log" || status=1
# The Windows program sees this machine's root as drive Z:.
AMBERTIDE_KEEP_OUTPUTS="Z:$scratch/windows" "$@" "$windows" --gtest_filter='OutputDigest.*' \
    >"$scratch/windows.log" || status=1
if [ "$status" -ne 0 ]; then
    echo "FAIL: a digest test failed" >&2
    cat "$scratch/linux.log" "$scratch/windows.log" >&2
    exit 1
fi

cases=0
for file in "$scratch/linux"/*; do
    name=$(basename "$file")
    if ! cmp "$file" "$scratch/windows/$name"; then
        echo "FAIL: $name differs between the Linux and the Windows build" >&2
        status=1
    fi
    cases=$((cases + 1))
done
if [ "$cases" -eq 0 ] || [ "$(ls "$scratch/windows" | wc -l)" -ne "$cases" ]; then
    echo "FAIL: the builds kept $cases and $(ls "$scratch/windows" | wc -l) files" >&2
    exit 1
fi
[ "$status" -eq 0 ] && echo "$cases cases: the same bytes from the Linux and the Windows build"
exit "$status"
