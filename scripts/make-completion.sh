#!/bin/sh
# Writes the bash completion of ambertide from the options the program's own
# usage text lists (`ambertide --help`, made from its one table of options),
# so that an option added to the table is completed without further work.
#
#   make-completion.sh PROGRAM OUTPUT
#
# What follows an option is completed by the value its line names: a
# "[folder]" by folders, a "[folder/file]" by folders and the image files the
# program takes (.RAW and .DNG in any case), a "[file]" or "<file>" by any
# file; any other value (a number, a lens code) is not completed.
set -eu

program=$1
output=$2

usage=$("$program" --help)

# One line per option of the usage text: its names, then the kind of value.
table=$(printf '%s\n' "$usage" | awk '
    /^--?[A-Za-z]/ {
        names = ""; kind = "none"
        for (i = 1; i <= NF; i++) {
            word = $i
            sub(/,$/, "", word)
            if (word ~ /^-/) { names = names " " word; continue }
            if (word ~ /^[[<]/) {
                if (word ~ /folder/ && word ~ /file/) kind = "image"
                else if (word ~ /folder/) kind = "folder"
                else if (word ~ /file/) kind = "file"
            }
            break
        }
        print kind names
    }')
if [ -z "$table" ]; then
    echo "make-completion.sh: $program --help lists no options" >&2
    exit 1
fi

# The names of the options of one kind, as a pattern of a case statement.
namesOfKind() {
    printf '%s\n' "$table" | awk -v kind="$1" '$1 == kind { for (i = 2; i <= NF; i++) print $i }' |
        paste -s -d '|' -
}

options=$(printf '%s\n' "$table" | cut -d ' ' -f 2- | tr '\n' ' ' | sed 's/ $//')
folderOptions=$(namesOfKind folder)
imageOptions=$(namesOfKind image)
fileOptions=$(namesOfKind file)

temporary="$output.part"
{
    cat << 'EOF'
# bash completion of ambertide. Made at build time from the options of
# `ambertide --help`; edit scripts/make-completion.sh, not this file.

# The entries of the folder being typed in that fit "$1": the folders, then,
# as "$2" asks, the image files the program takes or any file.
_ambertide_paths() {
    local word=$1 files=$2 IFS=$'\n'
    # The word as the shell reads it: without the quote it begins with, or
    # without the backslashes that escape its blanks; the shell quotes the
    # names offered again (-o filenames).
    case $word in
        \'*) word=${word#\'} ;;
        \"*) word=${word#\"} ;;
        *) word=${word//\\/} ;;
    esac
    compopt -o filenames 2> /dev/null
    COMPREPLY=($(compgen -d -- "$word"))
    case $files in
        image)
            COMPREPLY+=($(compgen -f -X '!*.[Rr][Aa][Ww]' -- "$word"))
            COMPREPLY+=($(compgen -f -X '!*.[Dd][Nn][Gg]' -- "$word"))
            ;;
        any) COMPREPLY+=($(compgen -f -- "$word")) ;;
    esac
}

_ambertide() {
    local word=${COMP_WORDS[COMP_CWORD]} previous=
    if [ "$COMP_CWORD" -gt 0 ]; then previous=${COMP_WORDS[COMP_CWORD - 1]}; fi
    COMPREPLY=()
    case $previous in
EOF
    [ -z "$folderOptions" ] || printf '        %s) _ambertide_paths "$word" none; return ;;\n' "$folderOptions"
    [ -z "$imageOptions" ] || printf '        %s) _ambertide_paths "$word" image; return ;;\n' "$imageOptions"
    [ -z "$fileOptions" ] || printf '        %s) _ambertide_paths "$word" any; return ;;\n' "$fileOptions"
    cat << EOF
    esac
    case \$word in
        -*) COMPREPLY=(\$(compgen -W '$options' -- "\$word")) ;;
    esac
}

complete -F _ambertide ambertide
EOF
} > "$temporary"
mv "$temporary" "$output"
