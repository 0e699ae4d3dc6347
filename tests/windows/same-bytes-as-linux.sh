#!/usr/bin/env bash
# The Windows build writes the bytes the Linux build writes: both builds'
# digest tests run their recorded cases (the conversions and repairs of
# OutputDigestTest) and write the digests of the files they wrote, which must
# be the same, case for case.
#
#   same-bytes-as-linux.sh LINUX_TEST_CLI WINDOWS_TEST_CLI.exe WINE...
set -euo pipefail

linux=$1
windows=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

AMBERTIDE_WRITE_DIGESTS="$scratch/linux.txt" "$linux" --gtest_filter='OutputDigest.*' >"$scratch/linux.log"
AMBERTIDE_WRITE_DIGESTS="Z:$scratch/windows.txt" "$@" "$windows" --gtest_filter='OutputDigest.*' >"$scratch/windows.log"
for side in linux windows; do
    if [ ! -s "$scratch/$side.txt" ]; then
        echo "FAIL: the $side build wrote no digests" >&2
        cat "$scratch/$side.log" >&2
        exit 1
    fi
done
if ! diff "$scratch/linux.txt" "$scratch/windows.txt"; then
    echo "FAIL: the Windows build's files differ from the Linux build's (< Linux, > Windows)" >&2
    exit 1
fi
echo "$(wc -l <"$scratch/linux.txt") cases: the same bytes from both builds"
