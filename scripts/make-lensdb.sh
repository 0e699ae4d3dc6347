#!/bin/sh
# Writes the default lens database (lensdb.ini) from the table of Leica M lens
# codes (tab-separated: code_bits, code, lens, focal_length_mm,
# largest_aperture, one header line).
#
#   sh scripts/make-lensdb.sh TABLE [OUTPUT]
#
# Without OUTPUT the text goes to standard output. One section per code, named
# by its six bits; Maker, Model, FocalLength (left out for a lens with several
# focal lengths, such as 16-18-21) and one Aperture line for the largest
# aperture and every standard whole and half stop above it up to f/16. A row
# without focal length or aperture (an adapter) gives no section.
set -eu

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then
    echo "usage: make-lensdb.sh TABLE [OUTPUT]" >&2
    exit 2
fi
table=$1

render() {
    awk -F '\t' '
    BEGIN {
        nstops = split("1 1.2 1.4 1.7 2 2.4 2.8 3.4 4 4.8 5.6 6.7 8 9.5 11 13 16", stops, " ")
        print "; Default lens data for the coded Leica M lenses, one section per"
        print "; 6-bit lens code. Made by scripts/make-lensdb.sh; a lensdb.ini in the"
        print "; program folder or the user folder takes precedence over this file."
        bad = 0
    }
    NR == 1 { next }                         # the header line
    {
        sub(/\r$/, "")
        code = $1; lens = $3; focal = $4; widest = $5
        if (code !~ /^[01][01][01][01][01][01]$/) {
            printf "line %d: lens code \"%s\" is not six bits\n", NR, code > "/dev/stderr"
            bad = 1
            next
        }
        if (focal == "" || widest == "") next  # an adapter: nothing to write
        if (widest !~ /^[0-9]+(\.[0-9]+)?$/ || focal !~ /^[0-9]+(\.[0-9]+)?(-[0-9]+(\.[0-9]+)?)*$/) {
            printf "line %d: focal length \"%s\" or aperture \"%s\" is not a number\n", NR, focal, widest > "/dev/stderr"
            bad = 1
            next
        }
        print ""
        print "[" code "]"
        print "Maker=Leica"
        print "Model=" lens
        # A zoom (several focal lengths) gets none: the camera value stands.
        if (focal !~ /-/) print "FocalLength=" focal
        print "Aperture=" widest
        for (i = 1; i <= nstops; i++)
            if (stops[i] + 0 > widest + 0) print "Aperture=" stops[i]
    }
    END { exit bad }
    ' "$table"
}

if [ "$#" -eq 1 ]; then
    render
    exit 0
fi

# The file appears complete or not at all.
output=$2
tmp="$output.tmp.$$"
trap 'rm -f "$tmp"' EXIT
render > "$tmp"
mv "$tmp" "$output"
trap - EXIT
