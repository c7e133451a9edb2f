#!/usr/bin/env bash
# Each corvan.exe given loads none of the listed system DLLs when it starts: they are not in its import
# table (the loader maps those at start from the search order, the program's own folder first) but only
# among its delay imports, which the program loads itself once the DLL search is restricted to System32.
#   delay_loaded_test.sh <objdump> "<name;name;...>" <corvan.exe>...
set -euo pipefail
objdump=$1
IFS=';' read -r -a names <<< "$2"
shift 2
failed=0
for program in "$@"; do
  dump=$("$objdump" -p "$program")
  # The import table is the part of the dump from "The Import Tables" to the next "The ..." heading.
  imports=$(awk '/^The Import Tables/ { inside = 1; next } /^The / { inside = 0 } inside && /DLL Name:/ { print tolower($3) }' <<< "$dump")
  for name in "${names[@]}"; do
    if grep -qx "$name.dll" <<< "$imports"; then
      echo "FAIL $program imports $name.dll when it starts"
      failed=1
    fi
  done
  if [ -z "$imports" ]; then
    echo "FAIL $program: no import table found"
    failed=1
  fi
  echo "$program imports at start: $(echo $imports)"
done
exit $failed
