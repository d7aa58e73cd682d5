#!/usr/bin/env bash
# What the Windows program's file promises those who install it:
#   - it is a program for the processor it was built for (i686 for the
#     shipped 32-bit program);
#   - it imports from Windows' own DLLs only (no C++ runtime DLL beside it);
#   - its manifest asks for common controls 6 and names no requested
#     execution level, so that Windows gives the 32-bit program the registry
#     view and the per-user VirtualStore of programs without one;
#   - the 32-bit program stays small (at most 400 KiB).
#
#   program_file.sh EXE OBJDUMP ARCH
set -uo pipefail

exe=${1:?the Windows program}
objdump=${2:?objdump of the cross toolchain}
arch=${3:?i686 or x86_64}
# shellcheck source=../lib/case.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/case.sh"

[[ -f $exe ]] || { echo "no file $exe" >&2; exit 1; }
headers=$("$objdump" -p "$exe") || { echo "$objdump cannot read $exe" >&2; exit 1; }

case $arch in
  i686) format=pei-i386 ;;
  x86_64) format=pei-x86-64 ;;
  *) echo "unknown processor $arch" >&2; exit 2 ;;
esac
grep -q "file format $format\$" <<<"$headers" ||
  fail "$exe is not a $format program: $(grep -m1 'file format' <<<"$headers")"

# Windows' own DLLs.
allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll comctl32.dll msvcrt.dll "
mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)
((${#dlls[@]})) || fail "no imported DLL found in the headers of $exe"
for dll in "${dlls[@]}"; do
  [[ $allowed == *" $dll "* ]] || fail "$exe imports $dll, which is not one of Windows' own DLLs"
done

# The manifest is a resource, stored as its text.
manifest=$(LC_ALL=C sed -n '/<assembly /,/<\/assembly>/p' "$exe" | LC_ALL=C tr -d '\0')
[[ $manifest == *"<assembly "* && $manifest == *"</assembly>"* ]] ||
  fail "no manifest found in $exe"
[[ $manifest == *'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'* ]] ||
  fail "the manifest does not ask for common controls 6: $manifest"
if LC_ALL=C grep -aq 'requestedExecutionLevel' "$exe"; then
  fail "the manifest names a requested execution level: $manifest"
fi

size=$(stat -c %s "$exe")
if [[ $arch == i686 ]] && ((size > 400 * 1024)); then
  fail "$exe has $size bytes, more than 400 KiB"
fi

echo "$exe: $(sed -n 's/.*file format //p' <<<"$headers" | head -n 1), $size bytes, imports ${dlls[*]}"
exit "$failed"
