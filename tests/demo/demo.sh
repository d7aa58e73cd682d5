#!/usr/bin/env bash
# Runs scripts/demo from a clean clone of the source tree SOURCE (its
# committed state) in the folder WORK, without a display, and checks what the
# demo promises: exit status 0, the four pictures of the wizard's pages, the
# registry store left as it was (the build folder's store did not exist
# before), the source files untouched.
#
#   demo.sh SOURCE WORK
set -uo pipefail
source_tree=${1:?the source tree}
work=${2:?a work folder}

# shellcheck source=../lib/case.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/case.sh"

rm -rf -- "$work"
mkdir -p "$work"
clone=$work/clone
git clone --quiet --no-local -- "$source_tree" "$clone" || { echo "cannot clone $source_tree" >&2; exit 1; }
build=$clone/build

# The compiler cache, when there is one, serves the clone's build too: paths
# relative to the clone compare equal to those of the source tree's builds.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$clone CCACHE_NOHASHDIR=1
fi

# Without a display, as on a fresh machine.
(cd "$work" && env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY "$clone/scripts/demo" -B "$build") \
  >"$work/demo.out" 2>&1
status=$?
cat "$work/demo.out"
((status == 0)) || fail "scripts/demo ended with status $status"

# The pictures: one per page, each the window's client area with a 1-pixel
# frame, each page unlike the others.
read -r _ client_w client_h _ < <("$build/tests/wizard/liaison_wizard_places" | grep '^window ')
declare -A seen
for n in 0 1 2 3; do
  picture=$build/demo/page$n.png
  if [[ ! -s $picture ]]; then
    fail "no picture of page $n"
    continue
  fi
  size=$(identify -format '%m %wx%h' "$picture" 2>/dev/null)
  [[ $size == "PNG $((client_w + 2))x$((client_h + 2))" ]] ||
    fail "page $n: $size, expected a PNG of $((client_w + 2))x$((client_h + 2))"
  sum=$(convert "$picture" -depth 8 rgb:- | md5sum | cut -d' ' -f1)
  [[ -z ${seen[$sum]:-} ]] || fail "page $n looks like page ${seen[$sum]}"
  seen[$sum]=$n
done

# Page 2: the countdown's bar partly filled (the highlight on its middle row),
# neither empty nor full.
if [[ -s $build/demo/page2.png ]]; then
  read -r left top width height < <("$build/tests/wizard/liaison_wizard_places" |
    awk '$1 == "pb1" { print $3, $4, $5, $6 }')
  filled=$(convert "$build/demo/page2.png" -crop "${width}x1+$((left + 1))+$((top + 1 + height / 2))" \
    -depth 8 txt:- | awk -F'[,:() ]+' 'NR > 1 && $3 <= 40 && $4 >= 90 && $4 <= 150 && $5 >= 180 { n++ }
      END { print n + 0 }')
  ((filled > 0 && filled < width / 2)) ||
    fail "page 2: the bar's highlight covers $filled of its $width columns, expected a few seconds' worth"
fi

# What the demo told: the wizard's run switched and started the companion;
# the next run put the old mode back.
grep -q 'after the wizard (exit status 0)' "$work/demo.out" || fail "no report of the wizard's run"

# The store: the build's own, gone again with its folder.
store=$(sed -n 's/^LIAISON_MACHINE_REGISTRY:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ $store == "$build/store/machine.reg" ]] || fail "the demo's build keeps its store at $store"
[[ ! -e $build/store ]] || fail "the store's folder is left behind: $(ls -la "$build/store")"

# Nothing of the clone but its build folder changed.
changes=$(git -C "$clone" status --porcelain --ignored | grep -v '^!! build/$')
[[ -z $changes ]] || fail "the demo changed the source tree: $changes"

if ((failed)); then
  echo "the clone and its build are in $work" >&2
  exit 1
fi
rm -rf -- "$work"
echo "ok: the demo from a clean clone"
