#!/usr/bin/env bash
# The Linux program's KDE layer against the tests' stand-in compositor
# (stand_in_kwin.cpp), for what KWin's virtual outputs do not do here:
# switches among listed modes, the neighbours and the scale with them, the
# switch back, refusals and faults. No X server: the program's reports go to
# standard error. The oracle is the stand-in's own account of its outputs,
# the link file, the companion's runs and the record of replaced scales.
#
#   stand_in.sh run CASE   (LIAISON names the program, LIAISON_REGISTRY the
#                           store it was built with, STAND_IN_KWIN the
#                           stand-in)
#   stand_in.sh list       the names of the cases (stand_in_cases.sh)
#
# A failed case keeps its folder (named in the report).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"
# shellcheck source=../lib/table.sh
source "$here/../lib/table.sh"

# Bound, in seconds, of a run: above the layer's own bound of 15 s for an
# answer to a configuration, well below twice it.
readonly RUN_BOUND=25

root=""
dir=""
pid=""
status=""
compositor_pid=""

tables=("$here/stand_in_cases.sh")
# shellcheck disable=SC2034 # read by table.sh
row_defaults=([compositor]="" [ini]="" [ini_after]=same [after]="" [applied]=0 [started]=no
  [exit]=0 [stderr]="" [record]="" [record_after]="")

_stand_in_ready() {
  grep -qx ready "$root/compositor.out" 2>/dev/null && return 0
  process_runs "$compositor_pid" ||
    abort "the stand-in did not start: $(cat "$root/compositor.err")"
  return 1
}

# The outputs as the stand-in has them, its lines joined with "; ".
outputs() {
  grep -vx apply "$root/outputs" | paste -sd ';' | sed 's/;/; /g'
}

run_case() {
  new_case_folder kde-stand-in "$LIAISON" liaison "${row[ini]}"
  make_companion "$dir/companion"
  mkdir -p "$(dirname "$LIAISON_REGISTRY")"
  rm -f -- "$LIAISON_REGISTRY"
  local record=$root/state/liaison/outputs
  if [[ -n ${row[record]} ]]; then
    mkdir -p "$(dirname "$record")"
    printf '%b' "${row[record]}" >"$record"
  fi

  export XDG_RUNTIME_DIR=$root/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # shellcheck disable=SC2086 # the options are words
  "${STAND_IN_KWIN:?the stand-in compositor}" stand-in-0 "$root/outputs" ${row[compositor]} \
    >"$root/compositor.out" 2>"$root/compositor.err" &
  compositor_pid=$!
  wait_until 10 _stand_in_ready || abort "the stand-in was not ready within 10 s"

  local began=$SECONDS
  (cd "$root/cwd" && exec env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u SWAYSOCK \
    WAYLAND_DISPLAY=stand-in-0 XDG_STATE_HOME="$root/state" setsid "$dir/liaison") \
    >"$root/stdout" 2>"$root/stderr" &
  pid=$!
  wait_end "$RUN_BOUND" || abort "the program did not end within $RUN_BOUND s"
  ((SECONDS - began <= RUN_BOUND)) || fail "the run took $((SECONDS - began)) s"

  [[ $status == "${row[exit]}" ]] || fail "exit status $status, expected ${row[exit]}"
  if [[ ${row[after]} == gone ]]; then
    wait_until 10 _stand_in_gone || fail "the stand-in still runs"
  else
    local now
    now=$(outputs)
    [[ $now == "${row[after]}" ]] || fail "the outputs are \"$now\", expected \"${row[after]}\""
  fi
  local applied
  applied=$(grep -cx apply "$root/outputs")
  ((applied == row[applied])) || fail "asked to apply $applied times, expected ${row[applied]}"
  expect_companion_ran "$([[ ${row[started]} == yes ]] && echo 1 || echo 0)" "afterwards"
  local link_after=${row[ini_after]}
  [[ $link_after == same ]] && link_after=${row[ini]}
  expect_link "$link_after" "afterwards"
  expect_file "$record" "${row[record_after]:-none}" "the record of replaced scales"
  local errors
  errors=$(<"$root/stderr")
  if [[ -z ${row[stderr]} ]]; then
    [[ -z $errors ]] || fail "unexpected standard error: $errors"
  else
    [[ $errors == *"${row[stderr]}"* ]] || fail "standard error lacks \"${row[stderr]}\": ${errors:-(empty)}"
  fi
  [[ ! -e $LIAISON_REGISTRY ]] || fail "the registry store was written: $(<"$LIAISON_REGISTRY")"
}

_stand_in_gone() {
  ! process_runs "$compositor_pid"
}

finish() {
  local rc=$?
  stop_program
  if [[ -n $compositor_pid ]] && process_runs "$compositor_pid"; then
    kill "$compositor_pid" 2>/dev/null
    wait "$compositor_pid" 2>/dev/null
  fi
  ((failed)) && rc=1
  end_case_folder "$rc"
  exit "$rc"
}

case ${1:-} in
  run)
    name=${2:-}
    choose_case "$name" "${tables[@]}"
    : "${LIAISON:?the program to test}" "${LIAISON_REGISTRY:?the registry store}"
    trap finish EXIT
    run_case
    ((failed)) && exit 1
    echo "PASS: $name"
    ;;
  list) choose_case list "${tables[@]}" ;;
  *)
    echo "usage: $0 run CASE | list" >&2
    exit 2
    ;;
esac
