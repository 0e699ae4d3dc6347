#!/usr/bin/env bash
# The program as a user gets it: packaged with cpack, unpacked into a scratch
# root (and, besides, installed with cmake --install into a scratch prefix),
# then called by name from PATH, from another working folder, with a fresh
# HOME and no database beside the pictures: -l on fixture pairs finds the
# default lens data; -sd writes a new sensdb.ini into ~/.config/ambertide/
# (created), never into the program's folder, also for a user who may write
# there (root); a sensdb.ini found in the user's folder is read and written
# back there; one beside the program is written back by a user who may
# replace it, while another user gets a copy of their own with every camera
# of it, which they then read.
#
#   installed-run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
# Another user must reach the trees (see ambertideAsOther).
chmod 755 "$scratch"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Prints exiftool's value of a tag in a file.
tagValue() {
    exiftool -s3 "-$2" "$1"
}

expectTag() {
    local file=$1 tag=$2 want=$3 got
    got=$(tagValue "$file" "$tag")
    [ "$got" = "$want" ] || fail "$(basename "$file") $tag is \"$got\", expected \"$want\""
}

# Runs the installed program by name from PATH ($prefix/bin first), in the
# folder $run/work, with the fresh home $run/home and no XDG_CONFIG_HOME; it
# must exit with 0 and print no error.
ambertideByName() {
    runByName "" "$@"
}

# The same as a user who may not write into the program's folder: nobody
# when this runs as root (who may write anywhere), otherwise this user with
# the folder made read-only for the run.
ambertideAsOther() {
    if [ "$(id -u)" -eq 0 ]; then
        chown -R 65534:65534 "$run/home" "$run/work"
        runByName "setpriv --reuid=65534 --regid=65534 --clear-groups" "$@"
    else
        chmod a-w "$prefix/bin"
        runByName "" "$@"
        chmod u+w "$prefix/bin"
    fi
}

runByName() {
    local runner=$1 status=0
    shift
    # shellcheck disable=SC2086 # the runner is a command line of its own
    (cd "$run/work" && $runner env -u XDG_CONFIG_HOME HOME="$run/home" PATH="$prefix/bin:$PATH" ambertide "$@") \
        > "$run/out.txt" 2>&1 || status=$?
    cat "$run/out.txt"
    [ "$status" -eq 0 ] || fail "ambertide $* ended with status $status"
    if grep -q "Error" "$run/out.txt"; then fail "ambertide $* printed an error"; fi
}

# A calibration of the dark fixture's camera was saved in the given file.
expectCalibration() {
    [ -f "$1" ] || fail "no calibration in $1"
    grep -q '^\[3106012\]' "$1" || fail "$1 lacks the camera's section"
    [ "$(grep -c '^LevelCorrection = ' "$1")" -eq 3968 ] || fail "$1 lacks the column levels"
}

# The trees to try: PREFIX folders that hold bin/ambertide.
prefixes=()

# Staged (DESTDIR), so that the build folder's list of an install into the
# system, which the target uninstall removes, stays as it is.
DESTDIR="$scratch" cmake --install "$build" --prefix /prefix > "$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install"; }
prefixes+=("$scratch/prefix")

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" > "$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/package/ambertide_*.deb)
if command -v dpkg-deb > /dev/null; then
    # The package's control fields.
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = ambertide ] || fail "Package is $(field Package)"
    [ "$(field Section)" = graphics ] || fail "Section is $(field Section)"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Description)" ] || fail "no Description"
    depends=$(field Depends)
    for library in libc6 libstdc++6 libjpeg62-turbo; do
        case ", $depends" in
            *", $library "*|*", $library,"*) ;;
            *) fail "Depends \"$depends\" lacks $library" ;;
        esac
    done
    dpkg-deb -x "$deb" "$scratch/root"
    prefixes+=("$scratch/root/usr")
    echo "package: $(basename "$deb"), Depends: $depends"
else
    echo "dpkg-deb not found: the package is made but not unpacked"
fi

expected_lensdb="$scratch/expected-lensdb.ini"
sh "$source/scripts/make-lensdb.sh" "$source/data/leica-m-lens-codes.tsv" "$expected_lensdb"

for prefix in "${prefixes[@]}"; do
    echo "== tree $prefix"
    for file in bin/ambertide share/ambertide/lensdb.ini share/man/man1/ambertide.1.gz \
                share/doc/ambertide/README.md share/doc/ambertide/copyright share/doc/ambertide/changelog.gz; do
        [ -f "$prefix/$file" ] || fail "$file is not installed"
    done
    cmp "$prefix/share/bash-completion/completions/ambertide" "$build/share/bash-completion/completions/ambertide" ||
        fail "the installed bash completion is not the one the build made"
    cmp "$prefix/share/ambertide/lensdb.ini" "$expected_lensdb" ||
        fail "the installed lensdb.ini is not what the script makes"
    gzip -dc "$prefix/share/man/man1/ambertide.1.gz" | cmp - "$source/doc/ambertide.1" ||
        fail "the installed man page is not doc/ambertide.1"

    run=$(mktemp -d "$scratch/run.XXXXXX")
    chmod 755 "$run"
    mkdir -p "$run/home" "$run/work/photos" "$run/work/dark"
    # Code 33 (Summicron-M 50mm f/2) as the fixture writes it, and code 42
    # (Tri-Elmar-M 28-35-50mm, a zoom the database lists without focal length).
    "$build/ambertide-fixture" pair "$run/work/photos" L1000001 > /dev/null
    "$build/ambertide-fixture" pair "$run/work/photos" L1000002 --lens-byte $(((42 << 2) | 3)) > /dev/null
    "$build/ambertide-fixture" pair "$run/work/dark" L1000099 --dark > /dev/null

    ambertideByName -i photos -l

    coded="$run/work/photos/L1000001.DNG"
    zoom="$run/work/photos/L1000002.DNG"
    [ -f "$coded" ] && [ -f "$zoom" ] || fail "the DNG files were not written"
    expectTag "$coded" LensMake "Leica"
    expectTag "$coded" LensModel "Summicron-M 50mm f/2 (IV, V)"
    expectTag "$coded" FocalLength "50.0 mm"
    expectTag "$coded" MaxApertureValue "2.0"
    expectTag "$coded" FNumber "4.0"
    expectTag "$zoom" LensModel "Tri-Elmar-M 28-35-50mm f/4 ASPH."
    expectTag "$zoom" FocalLength "50.0 mm"   # the camera's, not 0
    expectTag "$zoom" MaxApertureValue "4.0"

    # Nothing was read from or written to the working folder or the home.
    leftovers=$(cd "$run" && find home work -name '*.ini')
    [ -z "$leftovers" ] || fail "database files appeared: $leftovers"

    bin="$prefix/bin"
    user="$run/home/.config/ambertide"
    # A first calibration goes into the user's folder, made for it, even by a
    # user who may write into the program's folder; it says where, and the
    # sensor corrections then find it.
    ambertideByName -i dark/L1000099 -sd
    expectCalibration "$user/sensdb.ini"
    grep -qxF "Sensor database saved to $user/sensdb.ini." "$run/out.txt" || fail "-sd did not say where it saved"
    [ ! -e "$bin/sensdb.ini" ] || fail "a new sensdb.ini was made in the program's folder"
    ambertideByName -i photos/L1000001 -s -r
    if grep -q "No dark field correction values" "$run/out.txt"; then fail "-s did not find the calibration"; fi
    rm -r "$run/home/.config"

    # The same for a user who may not write there.
    ambertideAsOther -i dark/L1000099 -sd -r
    expectCalibration "$user/sensdb.ini"
    [ ! -e "$bin/sensdb.ini" ] || fail "sensdb.ini was written into the read-only program folder"

    # Found in the user's folder, it is read and written back there, even by
    # a user who could write into the program's folder: the other camera's
    # section survives (it was read) and the comment is gone (it was written).
    printf '; edited by hand\n[42]\nLine = 5\nLine = 0\nLine = 5\nLine = 10\n' >> "$user/sensdb.ini"
    ambertideByName -i dark/L1000099 -sd -r
    expectCalibration "$user/sensdb.ini"
    grep -q '^\[42\]' "$user/sensdb.ini" || fail "the user's sensdb.ini was not read before it was written"
    grep -q 'edited by hand' "$user/sensdb.ini" && fail "the user's sensdb.ini was not written back"
    [ ! -e "$bin/sensdb.ini" ] || fail "sensdb.ini was written beside the program instead of back where it was read"
    ambertideByName -i photos/L1000001 -s -r

    # A shared sensdb.ini beside the program, of another camera: a user who
    # may replace it writes it back; another user gets their own file with
    # both cameras, reads that one from then on, and the shared one stays.
    rm -r "$run/home/.config"
    shared='[42]\nLine = 5\nLine = 0\nLine = 5\nLine = 10\n'
    printf "$shared" > "$bin/sensdb.ini"
    chmod 644 "$bin/sensdb.ini"
    ambertideAsOther -i dark/L1000099 -sd -r
    expectCalibration "$user/sensdb.ini"
    grep -q '^\[42\]' "$user/sensdb.ini" || fail "the shared file's camera was not kept in the user's own"
    [ "$(cat "$bin/sensdb.ini")" = "$(printf "$shared")" ] || fail "the shared sensdb.ini was changed"
    ambertideAsOther -i photos/L1000001 -s -r
    if grep -q "No dark field correction values" "$run/out.txt"; then fail "the user's own calibration was not read"; fi
    rm -r "$run/home/.config"
    ambertideByName -i dark/L1000099 -sd -r
    expectCalibration "$bin/sensdb.ini"
    grep -q '^\[42\]' "$bin/sensdb.ini" || fail "the program's sensdb.ini lost its other camera"
    [ ! -e "$user/sensdb.ini" ] || fail "a sensdb.ini the user may replace was not written back"
    rm "$bin/sensdb.ini"
    ambertideByName -i dark/L1000099 -sd -r   # the user's folder again, for what follows

    # A lensdb.ini of the user's comes before the installed default.
    printf '[100001]\nMaker=Leitz\nModel=My Summicron\nFocalLength=50\nAperture=2\n' > "$user/lensdb.ini"
    ambertideByName -i photos/L1000001 -l -r
    expectTag "$coded" LensMake "Leitz"
    expectTag "$coded" LensModel "My Summicron"
done
echo "installed program: OK"
