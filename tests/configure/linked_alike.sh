#!/usr/bin/env bash
# The programs after the first are linked as the first one is: with the same
# C++ runtime (loaded at start, or linked in) and the same symbol table (kept,
# or stripped), whatever the build (a sanitizer build keeps both).
#
#   linked_alike.sh PROGRAM OTHER...
set -uo pipefail

traits() {
  local runtime=linked-in symbols=stripped
  if ! readelf -d "$1" >/dev/null 2>&1; then
    echo "unreadable"
    return
  fi
  readelf -d "$1" | grep -q '(NEEDED).*\[libstdc++' && runtime=loaded
  readelf -S -W "$1" | grep -q ' \.symtab ' && symbols=kept
  echo "C++ runtime $runtime, symbol table $symbols"
}

program=${1:?the program}
shift
expected=$(traits "$program")
echo "${program##*/}: $expected"
[[ $expected != unreadable ]] || { echo "FAIL: readelf cannot read $program" >&2; exit 1; }
status=0
for other in "$@"; do
  got=$(traits "$other")
  echo "${other##*/}: $got"
  if [[ $got != "$expected" ]]; then
    echo "FAIL: ${other##*/} is linked otherwise than ${program##*/}" >&2
    status=1
  fi
done
exit $status
