#!/usr/bin/env bash
# The bash completion the build makes (share/bash-completion/completions/
# ambertide), sourced into a plain bash as bash-completion would load it:
# it offers every option of the program's usage text, completes an option
# begun, offers folders after -o and folders with the RAW and DNG files
# after -i, and nothing for a value that is not a path.
#
#   completion.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
completion="$build/share/bash-completion/completions/ambertide"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -f "$completion" ] || fail "$completion was not made"

# What the completion offers for the words of a command line, the last
# being the word typed so far (as the shell gives it, quoting and all),
# sorted, one per line; run in the folder $scratch/work.
offered() {
    (cd "$scratch/work" && bash --norc --noprofile -c '
        source "$1" || exit 1
        complete -p ambertide | grep -q -- "-F _ambertide" || { echo "not registered" >&2; exit 1; }
        shift
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _ambertide
        printf "%s\n" "${COMPREPLY[@]}"' sh "$completion" "$@") | sed '/^$/d' | LC_ALL=C sort
}

# Checks what the words (up to "offers") are completed by against the rest.
expectOffered() {
    local words=() got want
    while [ "$1" != offers ]; do words+=("$1"); shift; done
    shift
    got=$(offered "${words[@]}")
    want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
    [ "$got" = "$want" ] || fail "\"${words[*]}\" offers [$(echo $got)], expected [$(echo $want)]"
}

mkdir -p "$scratch/work/my photos/100LEICA" "$scratch/work/out"
touch "$scratch/work/L1000001.RAW" "$scratch/work/L1000001.JPG" "$scratch/work/L1000002.dng" \
      "$scratch/work/notes.txt" "$scratch/work/my photos/L1000003.RAW"

# Every option the usage text lists, read from it here in a way of its own.
listed=$("$build/ambertide" --help | grep -E '^--?[a-z]' | sed -E 's/^(-[a-z]+), /\1\n/' | awk '{ print $1 }')
[ "$(echo "$listed" | wc -l)" -ge 10 ] || fail "the usage text lists too few options: $listed"
# shellcheck disable=SC2086 # one word per option
expectOffered ambertide - offers $listed
expectOffered ambertide -v -s offers -s -sb -sd -st
expectOffered ambertide -- offers --help --verify --version

expectOffered ambertide -o "" offers "my photos" out
expectOffered ambertide -i "" offers "my photos" out L1000001.RAW L1000002.dng
expectOffered ambertide -i my offers "my photos"
expectOffered ambertide -i 'my\ photos/' offers "my photos/100LEICA" "my photos/L1000003.RAW"
expectOffered ambertide -i '"my photos/1' offers "my photos/100LEICA"
expectOffered ambertide -v -o o offers out
expectOffered ambertide -b "" offers
expectOffered ambertide -i out -l "" offers
echo "completion: OK"
