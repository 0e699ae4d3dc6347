#!/usr/bin/env bash
# The program as a user gets it: packaged with cpack, unpacked into a scratch
# root (and, besides, installed with cmake --install into a scratch prefix),
# then called by name from PATH, from another working folder, with a fresh
# HOME and no database beside the pictures, on fixture pairs with -l.
#
#   installed-run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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

# The trees to try: PREFIX folders that hold bin/ambertide.
prefixes=()

cmake --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log" ||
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
    for library in libc6 libstdc++6; do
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
                share/doc/ambertide/README.md share/doc/ambertide/LICENSE; do
        [ -f "$prefix/$file" ] || fail "$file is not installed"
    done
    cmp "$prefix/share/ambertide/lensdb.ini" "$expected_lensdb" ||
        fail "the installed lensdb.ini is not what the script makes"
    gzip -dc "$prefix/share/man/man1/ambertide.1.gz" | cmp - "$source/doc/ambertide.1" ||
        fail "the installed man page is not doc/ambertide.1"

    run=$(mktemp -d "$scratch/run.XXXXXX")
    mkdir -p "$run/home" "$run/work/photos"
    # Code 33 (Summicron-M 50mm f/2) as the fixture writes it, and code 42
    # (Tri-Elmar-M 28-35-50mm, a zoom the database lists without focal length).
    "$build/ambertide-fixture" pair "$run/work/photos" L1000001 > /dev/null
    "$build/ambertide-fixture" pair "$run/work/photos" L1000002 --lens-byte $(((42 << 2) | 3)) > /dev/null

    status=0
    (cd "$run/work" &&
        env -u XDG_CONFIG_HOME HOME="$run/home" PATH="$prefix/bin:$PATH" ambertide -i photos -l) \
        > "$run/out.txt" || status=$?
    cat "$run/out.txt"
    [ "$status" -eq 0 ] || fail "exit status $status"
    grep -q "Error" "$run/out.txt" && fail "the run printed an error"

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
done
echo "installed program: OK"
