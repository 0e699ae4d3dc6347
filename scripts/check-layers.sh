#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a layer it may not use.
# The table is the one ARCHITECTURE.md describes; CMake links the layers the
# same way.
set -euo pipefail

src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../src" && pwd)}"

declare -A allowed=(
    [core]=""
    [io]="core"
    [codec]="core"
    [tiff]="core io"
    [db]="core io"
    [lens]="core io tiff db"
    [exif]="core io tiff lens"
    [sensor]="core io db"
    [input]="core io tiff codec lens exif"
    [dng]="core io tiff codec lens exif sensor input db"
    [cli]="core io tiff codec lens exif sensor input dng db"
)

status=0
while IFS= read -r -d '' file; do
    rel="${file#"$src"/}"
    case "$rel" in
        */*) layer="${rel%%/*}" ;;
        *) layer="main" ;;
    esac
    while IFS= read -r target; do
        used="${target%%/*}"
        [ "$used" = "$target" ] && continue  # a system or library header
        if [ "$layer" = "main" ]; then
            [ "$used" = "cli" ] && continue
        elif [ -z "${allowed[$layer]+set}" ]; then
            echo "$rel: folder $layer is not in the layer table"
            status=1
            break
        elif [ "$used" = "$layer" ] || [[ " ${allowed[$layer]} " == *" $used "* ]]; then
            continue
        fi
        echo "$rel: $layer may not include $target"
        status=1
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$status" -eq 0 ]; then echo "Every include follows the layers."; fi
exit "$status"
