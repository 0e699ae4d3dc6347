#!/bin/sh
# Writes the Debian package's copyright file, in Debian's machine-readable
# format, from LICENSE: its copyright line and its licence text, so that the
# two cannot differ.
#
#   make-copyright.sh LICENSE OUTPUT
set -eu

license=$1
output=$2

holder=$(sed -n 's/^Copyright (c) //p' "$license")
if [ -z "$holder" ]; then
    echo "make-copyright.sh: $license has no line \"Copyright (c) ...\"" >&2
    exit 1
fi

temporary="$output.part"
{
    printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
    printf 'Upstream-Name: ambertide\n\n'
    printf 'Files: *\nCopyright: %s\nLicense: Expat\n' "$holder"
    # The text after the copyright line, its first empty lines left out,
    # indented by one space; an empty line becomes " .".
    sed '1,/^Copyright (c) /d' "$license" | awk '
        !started && /^$/ { next }
        { started = 1; if ($0 == "") print " ."; else print " " $0 }'
} > "$temporary"
mv "$temporary" "$output"
