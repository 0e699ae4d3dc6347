#!/usr/bin/env bash
# Fails when the Windows program imports a DLL that Windows does not ship
# itself (the C++ runtime or the threads library of MinGW, say), which
# would have to lie beside the program for it to start.
#
#   check-windows-dlls.sh PROGRAM.exe
set -euo pipefail

program=$1
# Windows' own: the kernel, the C runtime every Windows has, and the
# system libraries of the Win32 interface.
system='^(kernel32|msvcrt|ntdll|user32|advapi32|shell32|ole32|bcrypt|ws2_32|api-ms-win-.*)\.dll$'

mapfile -t dlls < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ "${#dlls[@]}" -eq 0 ]; then
    echo "FAIL: no imported DLL found in $program (not a Windows program?)" >&2
    exit 1
fi
foreign=()
for dll in "${dlls[@]}"; do
    if ! [[ "${dll,,}" =~ $system ]]; then foreign+=("$dll"); fi
done
if [ "${#foreign[@]}" -ne 0 ]; then
    echo "FAIL: $program needs DLLs that Windows does not have: ${foreign[*]}" >&2
    exit 1
fi
echo "$program imports only Windows' own DLLs: ${dlls[*]}"
