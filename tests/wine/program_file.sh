#!/usr/bin/env bash
# What the Windows program's file promises those who install it:
#   - it is a program for the processor it was built for (i686 for the
#     shipped 32-bit program);
#   - it imports from Windows' own DLLs only (no C++ runtime DLL beside it);
#   - its manifest asks for common controls 6 and names no requested
#     execution level, so that Windows gives the 32-bit program the registry
#     view and the per-user VirtualStore of programs without one;
#   - its manifest declares it aware of each monitor's dots per inch
#     (PerMonitorV2, and dpiAware for the systems before it), so that
#     Windows neither stretches its window nor makes it blurred;
#   - its version resource, which Explorer's Properties show, gives the
#     project's version (VERSION, from CMakeLists.txt) as file and product
#     version, and its company, copyright, description and names;
#   - its icon, and the .ico file ICO it comes from, hold 16, 24, 32, 48 and
#     256 pixels at 32 bits a pixel;
#   - the 32-bit program stays small (at most 400 KiB).
#
#   program_file.sh EXE OBJDUMP ARCH VERSION ICO
set -uo pipefail

exe=${1:?the Windows program}
objdump=${2:?objdump of the cross toolchain}
arch=${3:?i686 or x86_64}
version=${4:?the version of the project}
ico=${5:?the .ico file of the program}
resources="$(dirname "${BASH_SOURCE[0]}")/pe_resources.py"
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

# Aware of each monitor's scale, in the namespaces where Windows looks.
per_monitor='<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2'
[[ $manifest == *"$per_monitor"[,\<]* ]] ||
  fail "the manifest declares no per-monitor awareness (dpiAwareness PerMonitorV2): $manifest"
fallback='<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">'
[[ $manifest == *"${fallback}true</dpiAware>"* || $manifest == *"${fallback}true/pm</dpiAware>"* ]] ||
  fail "the manifest has no dpiAware for the systems before PerMonitorV2: $manifest"
[[ $manifest == *'name="Liaison.Launcher" version="'"$version"'.0"'* ]] ||
  fail "the manifest's assembly version is not $version.0: $manifest"
embedded=$(python3 "$resources" manifest "$exe") || fail "no manifest resource in $exe"
[[ $embedded == *"$per_monitor"* && $embedded == *"$fallback"* ]] ||
  fail "the manifest resource (RT_MANIFEST) lacks the dots-per-inch settings: $embedded"

# The version resource: the fixed part's numbers ("NAME VALUE"), then the
# strings ("NAME<tab>VALUE").
if info=$(python3 "$resources" version "$exe"); then
  IFS=. read -r major minor patch <<<"$version"
  while IFS='|' read -r line expected; do
    grep -qxF -- "$expected" <<<"$info" || fail "version resource: no \"$line\" reading \"$expected\":"$'\n'"$info"
  done <<EOF
the file version|FileVersion $major.$minor.$patch.0
the product version|ProductVersion $major.$minor.$patch.0
the file version's text|FileVersion	$version
the product version's text|ProductVersion	$version
the company|CompanyName	Liaison developers
the copyright|LegalCopyright	Copyright (C) 2026 Liaison developers
the product's name|ProductName	Liaison
the file's name|OriginalFilename	liaison.exe
EOF
  grep -q $'^FileDescription\t.' <<<"$info" || fail "version resource: no FileDescription:"$'\n'"$info"
else
  fail "no version resource in $exe"
fi

# The icon: five sizes, each with its alpha channel.
expected_icons=$'16x16 32\n24x24 32\n32x32 32\n48x48 32\n256x256 32'
got=$(python3 "$resources" icons "$exe" | sort -n) || fail "no icon in $exe"
[[ $got == "$expected_icons" ]] || fail "the program's icon holds"$'\n'"$got"$'\n'"expected"$'\n'"$expected_icons"
got=$(python3 "$resources" ico "$ico" | cut -d' ' -f1,2 | sort -n) || fail "$ico is no icon file"
[[ $got == "$expected_icons" ]] || fail "$ico holds"$'\n'"$got"$'\n'"expected"$'\n'"$expected_icons"

size=$(stat -c %s "$exe")
if [[ $arch == i686 ]] && ((size > 400 * 1024)); then
  fail "$exe has $size bytes, more than 400 KiB"
fi

echo "$exe: $(sed -n 's/.*file format //p' <<<"$headers" | head -n 1), $size bytes, imports ${dlls[*]}"
exit "$failed"
