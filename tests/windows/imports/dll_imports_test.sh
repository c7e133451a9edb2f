#!/usr/bin/env bash
# Every Windows program of the build imports only DLLs that Windows itself provides: the C++ runtime,
# libgcc, winpthread and the libraries are linked statically, so no MinGW DLL has to ship beside it.
#   dll_imports_test.sh <objdump> program.exe...
set -euo pipefail
objdump=$1
shift
# The system DLLs a Win32 program of ours may import (lower case).
allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comctl32.dll
  shlwapi.dll shcore.dll version.dll winhttp.dll crypt32.dll bcrypt.dll ws2_32.dll dwmapi.dll uxtheme.dll
  msvcrt.dll api-ms-win-crt-runtime-l1-1-0.dll ucrtbase.dll "
# One space between names, so a name at the end of a line matches like any other.
allowed=" $(echo $allowed) "
failed=0
for program in "$@"; do
  imports=$("$objdump" -p "$program" | awk '/DLL Name:/ { print tolower($3) }')
  if [ -z "$imports" ]; then
    echo "FAIL $program: no import table found"
    failed=1
    continue
  fi
  for dll in $imports; do
    case "$allowed" in
      *" $dll "*) ;;
      *) echo "FAIL $program imports $dll"; failed=1 ;;
    esac
  done
  echo "$(basename "$program"): $(echo $imports)"
done
exit $failed
