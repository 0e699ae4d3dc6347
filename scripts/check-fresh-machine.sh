#!/usr/bin/env bash
# Follows the README on a truly fresh Debian 12 machine and says how it went.
#
# Makes a Debian 12 root with debootstrap (variant minbase, plus git and
# nothing else) from the Debian mirror this machine's apt is set up with,
# clones the committed HEAD of this repository into it and there runs, word
# for word as the README writes them:
#   - the two commands of "Trying it", each timed, as root;
#   - the commands of "Installing" the Debian package (build, package,
#     install it), as root with their "sudo" left out, then the example
#     commands of "Quick start" and "Calibrating a camera body" (those on
#     ~/try and ~/dark) from the clone's folder, then the package's removal;
#   - in a second copy of the same fresh root, with sudo installed and a
#     normal user who may use it, the two commands again and the other way
#     of "Installing", with cmake --install, its examples and its removal,
#     as that user, "sudo" as written.
# Each way of installing has a fresh root of its own: after its removal
# `command -v ambertide` finds nothing, and the files of /usr, /etc, /opt
# and /var/lib (but dpkg's and apt's records) are those from before the
# install, no file more and none less, and no folder of the program is left.
# The commands are read from README.md itself, so that this check and the
# README cannot drift apart.
#
#   scripts/check-fresh-machine.sh [--only root|sudo]
#
# Needs root (debootstrap and chroot do). Installs debootstrap when missing.
# Exit status: 0 when every step passed, 1 when one failed, 77 when nothing
# was checked because the mirror cannot be reached or this is not root (the
# line printed says which; .ci/run reports the skip).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
suite=bookworm
user=ann
only=""
case "${1:-}" in
    --only) only="${2:?--only takes root or sudo}" ;;
    "") ;;
    *) echo "usage: scripts/check-fresh-machine.sh [--only root|sudo]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    echo "Skipped: the fresh-machine check must run as root (debootstrap and chroot need it)." >&2
    exit 77
fi

# The first Debian archive of apt's configuration that serves the suite
# itself (not its -security or -updates companions), from the one-line
# sources.list or the deb822 .sources files.
configuredMirror() {
    local file
    if [ -f /etc/apt/sources.list ]; then
        awk -v suite="$suite" '$1 == "deb" {
                i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list
    fi
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" '
            function flush() { if (deb && uri != "" && hasSuite) { print uri; found = 1 } deb = 0; uri = ""; hasSuite = 0 }
            /^[ \t]*$/ { flush(); if (found) exit; next }
            /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
            /^URIs:/ { uri = $2 }
            /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) hasSuite = 1 }
            END { if (!found) flush() }' "$file"
    done
}

mirror="$(configuredMirror | head -n 1)"
if [ -z "$mirror" ]; then
    echo "Skipped: apt has no Debian mirror for $suite configured." >&2
    exit 77
fi

if ! command -v debootstrap > /dev/null 2>&1; then
    echo "Installing debootstrap."
    if ! { DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap; } \
            > /dev/null 2>&1 < /dev/null; then
        echo "Skipped: debootstrap cannot be installed; is the mirror $mirror reachable?" >&2
        exit 77
    fi
fi
# debootstrap depends on wget, so this probe is there now.
if ! wget -q -O /dev/null --timeout=20 --tries=2 "${mirror%/}/dists/$suite/Release"; then
    echo "Skipped: the mirror $mirror cannot be reached." >&2
    exit 77
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/fresh-machine.XXXXXX")"
mounted=()

# Unmounts what this script mounted, newest first, and removes the roots
# only when nothing is mounted inside them any more (a removal across a
# mount of /dev would delete the machine's own device files).
cleanUp() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[$i]}" 2> /dev/null || umount -l "${mounted[$i]}" 2> /dev/null || true
    done
    mounted=()
    if grep -q " $scratch/" /proc/mounts; then
        echo "Left $scratch in place: something is still mounted inside it." >&2
    else
        rm -rf --one-file-system "$scratch"
    fi
}
trap cleanUp EXIT
trap 'exit 130' INT TERM

mountInto() {
    local root=$1
    mount -t proc proc "$root/proc"
    mounted+=("$root/proc")
    mount --bind /dev "$root/dev"
    mounted+=("$root/dev")
    # Both roots fetch the same packages; apt checks each against the
    # mirror's signed lists, so one download serves the two.
    mkdir -p "$scratch/archives/partial"
    mount --bind "$scratch/archives" "$root/var/cache/apt/archives"
    mounted+=("$root/var/cache/apt/archives")
}

unmountFrom() {
    local root=$1 i kept=()
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        case "${mounted[$i]}" in
            "$root"/*) umount "${mounted[$i]}" ;;
        esac
    done
    for i in "${mounted[@]}"; do
        case "$i" in "$root"/*) ;; *) kept+=("$i") ;; esac
    done
    mounted=("${kept[@]+"${kept[@]}"}")
}

# The indented lines (the commands) of one section of the README, given by
# its whole heading ("## Trying it"), its subsections included.
readmeCommands() {
    awk -v title="$1" '
        function level(line) { match(line, /^#+/); return RLENGTH }
        /^#+ / {
            if ($0 == title) { inside = 1; depth = level($0) }
            else if (inside && level($0) <= depth) inside = 0
            next
        }
        inside && /^    [^ ]/ { sub(/^    /, ""); print }' "$repo/README.md"
}

# The example commands of a section that work on the folders ~/try and
# ~/dark, also those indented inside a numbered list.
exampleCommands() {
    awk -v title="## $1" '
        /^## / { inside = ($0 == title); next }
        inside && /^    +[^ ]/ && /~\/(try|dark)/ { sub(/^ +/, ""); print }' "$repo/README.md"
}

mapfile -t trying < <(readmeCommands "## Trying it")
mapfile -t examples < <(exampleCommands "Quick start"; exampleCommands "Calibrating a camera body")
# The commands of one way of installing up to its removal (into the array
# named by $2), and the removal (into the one named by $3).
installCommands() {
    local -n into=$2 out=$3
    local line
    into=()
    out=()
    while IFS= read -r line; do
        case "$line" in
            *"dpkg -r "* | *"--target uninstall"*) out+=("$line") ;;
            *) into+=("$line") ;;
        esac
    done < <(readmeCommands "$1")
}
installCommands "### As a Debian package (recommended)" packageInstalling packageRemoving
installCommands "### With cmake --install" cmakeInstalling cmakeRemoving
if [ "${#trying[@]}" -ne 2 ] || [ "${#packageInstalling[@]}" -lt 4 ] || [ "${#packageRemoving[@]}" -ne 1 ] ||
   [ "${#cmakeInstalling[@]}" -lt 3 ] || [ "${#cmakeRemoving[@]}" -ne 1 ] || [ "${#examples[@]}" -lt 4 ]; then
    echo "The README's \"Trying it\", \"Installing\" (its two ways), \"Quick start\" or" \
         "\"Calibrating a camera body\" section does not hold the commands expected." >&2
    exit 1
fi

formatSeconds() {
    local s=$1
    if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

results=()
failures=0

# Runs one step (a shell text) inside a root as root or as the user, logs
# it, and records its time and result.
step() {
    local root=$1 who=$2 label=$3 text=$4 start status=0 log
    log="$scratch/step-$((${#results[@]} + 1)).log"
    start=$SECONDS
    echo "== [$who] $label"
    if [ "$who" = root ]; then
        chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root LANG=C.UTF-8 TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            bash -c "cd ~ && $text" > "$log" 2>&1 < /dev/null || status=$?
    else
        chroot "$root" /usr/sbin/runuser -u "$user" -- /usr/bin/env -i HOME="/home/$user" USER="$user" \
            LOGNAME="$user" LANG=C.UTF-8 TERM=dumb PATH=/usr/local/bin:/usr/bin:/bin \
            bash -c "cd ~ && $text" > "$log" 2>&1 < /dev/null || status=$?
    fi
    local took
    took="$(formatSeconds $((SECONDS - start)))"
    if [ "$status" -eq 0 ]; then
        results+=("passed  $took  [$who] $label")
    else
        results+=("FAILED (status $status)  $took  [$who] $label")
        failures=$((failures + 1))
        echo "-- last lines of its output:"
        tail -n 40 "$log"
    fi
    return "$status"
}

# The commands of a README section joined into one shell text that stops at
# the first failure; "sudo " in front of a command is left out for root.
# What they print is collected in the file $log inside the root (for the
# checks that follow) and shown when the shell ends.
sectionText() {
    local who=$1 line text
    text='set -e; log=$(mktemp); exec 3>&1 > "$log" 2>&1; trap '"'"'cat "$log" >&3'"'"' EXIT'
    shift
    for line in "$@"; do
        [ "$who" = root ] && line="${line#sudo }"
        text+=$'\n'"printf '\$ %s\\n' $(printf '%q' "$line")"$'\n'"$line"
    done
    printf '%s\n' "$text"
}

# What each way of installing must have left: the program by name from PATH
# in its place and in no other, with its lens database and completion; after
# the removal no program by that name.
packageInstalled='test "$(command -v ambertide)" = /usr/bin/ambertide && ambertide --version &&
    test ! -e /usr/local/bin/ambertide && test -f /usr/share/ambertide/lensdb.ini &&
    test -f /usr/share/bash-completion/completions/ambertide && dpkg -s ambertide > /dev/null &&
    echo installed: OK'
cmakeInstalled='test "$(command -v ambertide)" = /usr/local/bin/ambertide && ambertide --version &&
    test ! -e /usr/bin/ambertide && test -f /usr/local/share/ambertide/lensdb.ini &&
    test -f /usr/local/share/bash-completion/completions/ambertide && ! dpkg -s ambertide > /dev/null 2>&1 &&
    echo installed: OK'
# The examples' calibration went into the user's own folder and said so;
# nothing was written beside the installed programs.
checkExamples='grep -qxF "Sensor database saved to $HOME/.config/ambertide/sensdb.ini." "$log" &&
    test -f ~/.config/ambertide/sensdb.ini && test ! -e /usr/bin/sensdb.ini &&
    test ! -e /usr/local/bin/sensdb.ini && echo examples: OK'
checkRemoved='! command -v ambertide && ! dpkg -s ambertide > /dev/null 2>&1 && echo removed: OK'
# Every file (not folder) of the trees an install may write to, sorted, into
# the file $1: dpkg's and apt's records, which an install and its removal
# rightly change, left out. Run as root, who may read every folder.
snapshotFiles='find /usr /etc /opt /var/lib -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \) -prune -o \
    ! -type d -print | LC_ALL=C sort > "$1"'
# After the removal: the same files as before the install, and no folder of
# the program left anywhere in those trees.
checkNothingLeft='diff /var/tmp/before-install.txt /var/tmp/after-removal.txt &&
    left=$(find /usr /etc /opt /var/lib -xdev -name "*ambertide*") && { [ -z "$left" ] || { echo "left: $left"; false; }; } &&
    echo nothing left: OK'

echo "Making a fresh Debian 12 root (debootstrap --variant=minbase --include=git $suite, from $mirror)."
start=$SECONDS
base="$scratch/base"
if ! debootstrap --variant=minbase --include=git "$suite" "$base" "$mirror" > "$scratch/debootstrap.log" 2>&1; then
    tail -n 40 "$scratch/debootstrap.log"
    echo "debootstrap failed." >&2
    exit 1
fi
cp /etc/resolv.conf "$base/etc/resolv.conf"
git -C "$repo" bundle create "$base/tmp/ambertide.bundle" HEAD > /dev/null 2>&1
results+=("made    $(formatSeconds $((SECONDS - start)))  the fresh root")
echo "Commit under test: $(git -C "$repo" log -1 --format='%h %s')"

clone='git clone -q -c advice.detachedHead=false /tmp/ambertide.bundle ambertide && cd ambertide'

# One way of installing in a root, as a user: its commands (the array named
# by $4) and what they must have left ($5), the examples, its removal (the
# array named by $6), and the files of the trees before and after.
installAndRemove() {
    local root=$1 who=$2 way=$3 installed=$5
    local -n commands=$4 removal=$6
    step "$root" root "the files before the install" \
        "set -- /var/tmp/before-install.txt; $snapshotFiles" || return 0
    step "$root" "$who" "Installing $way: build, install" \
        "cd ambertide && $(sectionText "$who" "${commands[@]}") && $installed" || return 0
    step "$root" "$who" "the README's examples on ~/try and ~/dark" \
        "cd ambertide && $(sectionText "$who" "${examples[@]}") && $checkExamples" || true
    step "$root" "$who" "Installing $way: removal" \
        "cd ambertide && $(sectionText "$who" "${removal[@]}") && $checkRemoved" || return 0
    step "$root" root "the files after the removal: those from before" \
        "set -- /var/tmp/after-removal.txt; $snapshotFiles && $checkNothingLeft" || true
}

runAsRoot() {
    local root="$scratch/as-root" command
    cp -a "$base" "$root"
    mountInto "$root"
    step "$root" root "git clone" "$clone" || return 0
    for command in "${trying[@]}"; do
        step "$root" root "$command" "cd ambertide && $command" || return 0
    done
    installAndRemove "$root" root "the Debian package" packageInstalling "$packageInstalled" packageRemoving
    unmountFrom "$root"
}

runWithSudo() {
    local root="$scratch/with-sudo" command
    # The last use of the base: it becomes this root itself.
    mv "$base" "$root"
    mountInto "$root"
    step "$root" root "sudo and a user ($user) who may use it" \
        "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sudo > /dev/null &&
         useradd -m -s /bin/bash $user && echo '$user ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/$user &&
         chmod 440 /etc/sudoers.d/$user && chmod 644 /tmp/ambertide.bundle" || return 0
    step "$root" "$user" "git clone" "$clone" || return 0
    for command in "${trying[@]}"; do
        step "$root" "$user" "$command" "cd ambertide && $command" || return 0
    done
    installAndRemove "$root" "$user" "with cmake --install" cmakeInstalling "$cmakeInstalled" cmakeRemoving
    unmountFrom "$root"
}

[ "$only" = sudo ] || runAsRoot
[ "$only" = root ] || runWithSudo

echo
echo "Fresh-machine check of $(git -C "$repo" log -1 --format=%h) (Debian 12 minbase + git, $(nproc) cores):"
printf '  %s\n' "${results[@]}"
if [ "$failures" -ne 0 ]; then
    echo "Fresh-machine check: $failures step(s) FAILED."
    exit 1
fi
echo "Fresh-machine check: every step passed."
