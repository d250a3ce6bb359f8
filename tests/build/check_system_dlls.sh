#!/usr/bin/env bash
# check_system_dlls.sh OBJDUMP BINARY...: fails when a binary imports a DLL that is not part of Windows
# (a MinGW runtime, libgcrypt, libstdc++ or winpthread DLL would have to ship beside the .exe).
set -euo pipefail
objdump=$1
shift
system='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|ws2_32|mswsock|iphlpapi|crypt32|secur32|winhttp|bcrypt|ntdll|msvcrt|shlwapi|uxtheme|dwmapi|version|psapi|userenv|netapi32|rpcrt4|setupapi|imm32|winmm|dnsapi|shcore|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
for binary in "$@"; do
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system"; then
      echo "$(basename "$binary") imports $dll, which Windows does not provide"
      status=1
    fi
  done < <("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
[ $status -eq 0 ] && echo "only system DLLs imported by: $(for b in "$@"; do basename "$b"; done | tr '\n' ' ')"
exit $status
