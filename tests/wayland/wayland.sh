#!/usr/bin/env bash
# The Linux program on a Wayland desktop: sway on wlroots' headless backend
# (tests/wayland/sway.sh), the wizard's window through sway's Xwayland,
# driven with xdotool. The oracle is the compositor itself: the output's
# current mode as `swaymsg -t get_outputs` reports it. Also the program
# against compositors that offer no way to set modes or do not answer, and
# against the tests' scripted compositor for what sway does not do here
# (modes with several rates, refused or cancelled configurations, an output
# unplugged); its oracle is its own account of its outputs.
#
#   wayland.sh CASE       runs one case (the functions case_* below)
#   wayland.sh list       the names of the cases
#
# Needs LIAISON (the program), LIAISON_REGISTRY (the store's path),
# WIZARD_PLACES (liaison_wizard_places), WIZARD_CLOSE
# (liaison_close_window), PLAIN_COMPOSITOR (liaison_plain_compositor),
# SCRIPTED_COMPOSITOR (liaison_scripted_compositor), STAND_IN_SYSTEMD
# (liaison_stand_in_systemd), and SWAY_STATE_FILE
# naming the shared compositor (sway.sh start). Cases that stop their
# compositor start their own. A failed case keeps its folder (named in the
# report); WAYLAND_KEEP=1 keeps every case's folder.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../lib/screen.sh
source "$here/../lib/screen.sh"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"
# shellcheck source=../lib/table.sh
source "$here/../lib/table.sh"
# shellcheck source=../lib/controls.sh
source "$here/../lib/controls.sh"
# shellcheck source=sway.sh
source "$here/sway.sh"

readonly TITLE="Réglage de la résolution d'écran"
readonly A='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
readonly AUTO_800='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800x600x32\n'

root=""
dir=""
pid=""
window=""
own_sway=""
status=""
run_env=()  # settings of the program's environment (env's arguments)

# --- The compositor ---------------------------------------------------------------

use_shared_sway() {
  local dir_of_state
  dir_of_state=$(<"${SWAY_STATE_FILE:?the shared compositor}") || abort "no shared compositor"
  # shellcheck source=/dev/null
  source "$dir_of_state/env" || abort "the shared compositor's settings are gone"
}

# A compositor of the case's own, stopped when the case ends.
use_own_sway() {
  sway_start "$1" || abort "cannot start a compositor"
  own_sway=$LIAISON_SWAY_DIR
}

set_mode() {
  sway_set_mode "$1" || abort "cannot set the start mode $1"
}

expect_mode() {
  local mode
  mode=$(sway_mode)
  [[ $mode == "$1" ]] || fail "$2: the output's mode is ${mode:-none}, expected $1"
}

# --- The program ---------------------------------------------------------------------

# A fresh program folder: the program, link file $1 (printf %b text), and a
# companion that records each of its runs; no registry store.
prepare() {
  new_case_folder wayland "$LIAISON" liaison "$1"
  make_companion "$dir/companion"
  mkdir -p "$(dirname "$LIAISON_REGISTRY")"
  rm -f -- "$LIAISON_REGISTRY"
}

# Starts the program from another folder, in the background, in a session of
# its own that the companion it starts shares.
start() {
  (cd "$root/cwd" && exec env "${run_env[@]}" setsid "$dir/liaison") \
    >>"$root/stdout" 2>>"$root/stderr" &
  pid=$!
}

run_through() {
  start
  wait_end 20 "$pid" || abort "the program did not end within 20 s (a window on show?)"
}

# The program ended by itself within 20 s with status $1.
expect_end() {
  wait_end 20 "$pid" || abort "$2: the program did not end within 20 s"
  [[ $status == "$1" ]] || fail "$2: exit status $status, expected $1"
}


# Standard error holds text $1 ("" : stays empty).
expect_stderr() {
  local errors
  errors=$(<"$root/stderr")
  if [[ -z $1 ]]; then
    [[ -z $errors ]] || fail "$2: unexpected standard error: $errors"
  else
    [[ $errors == *"$1"* ]] || fail "$2: standard error lacks \"$1\": ${errors:-(empty)}"
  fi
}

# --- The wizard's window ---------------------------------------------------------------

# The compositor keeps a floating window in the middle of its output: waits
# up to 10 s for the window to stand in the middle of a W x H output.
wait_centred() {
  local deadline=$((SECONDS + 10)) x y w h
  while :; do
    read -r x y w h < <(geometry)
    [[ -n $x ]] && (((2 * x + w - $1) ** 2 <= 4 && (2 * y + h - $2) ** 2 <= 4)) && return 0
    ((SECONDS < deadline)) || abort "the window at ${w}x${h}+$x+$y is not in the middle of $1x$2"
    sleep 0.05
  done
}

# Up to page 2: the output switched and the window in its middle.
to_the_countdown() {
  wait_window 15
  wait_centred 800 600
  click cmdSuiv
  click cmdSuiv
  sway_wait_mode 1024x768 10 || abort "page 2 did not switch the output to 1024x768"
  wait_centred 1024 768
}

# --- Start-up cases ---------------------------------------------------------------------

# The start-up cases of every platform (tests/lib/startup_cases.sh), then
# those that only sway shows (cases.sh beside this file): read with
# table.sh, each is a case of this harness.
tables=("$here/../lib/startup_cases.sh" "$here/cases.sh")
# shellcheck disable=SC2034 # read by table.sh
row_defaults=([mode]="" [ini]="" [after]="" [ini_after]=same [started]=no [exit]=0)

# Runs the start-up case in `row` on the shared compositor: the program runs
# once from output mode row[mode] with its link file, and the output's mode,
# the companion's runs, the link file, the exit status and the registry
# store are checked afterwards.
startup_case() {
  local after=${row[after]:-${row[mode]}} link_after=${row[ini_after]}
  [[ $link_after == same ]] && link_after=${row[ini]}
  use_shared_sway
  prepare "${row[ini]}"
  set_mode "${row[mode]}"
  run_through
  [[ $status == "${row[exit]}" ]] || fail "exit status $status, expected ${row[exit]}"
  expect_mode "$after" "afterwards"
  expect_companion_ran "$([[ ${row[started]} == yes ]] && echo 1 || echo 0)" "afterwards"
  expect_link "$link_after" "afterwards"
  expect_stderr "" "afterwards"
  [[ ! -e $LIAISON_REGISTRY ]] || fail "afterwards: the registry store was written"
}

# Another depth than the compositor's 32 bits is refused and touches nothing.
# The failure is reported and the record stays for the next start.
case_recorded_depth_other_than_32_is_refused_and_kept() {
  local link='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x16\n'
  use_shared_sway
  prepare "$link"
  set_mode 1024x768
  run_env=(-u DISPLAY)
  run_through
  [[ $status == 1 ]] || fail "exit status $status, expected 1"
  expect_mode 1024x768 "afterwards"
  expect_companion_ran 0 "afterwards"
  expect_link "$link" "afterwards"
  expect_stderr "Cannot switch the display to 800x600x16: the display does not offer that mode" \
    "afterwards"
}

# A run that needs no window needs no X display; one that needs the wizard
# says that its window cannot be had, and why.
case_no_x_display() {
  use_shared_sway
  prepare "$A"
  set_mode 1280x1024
  run_env=(-u DISPLAY)
  run_through
  [[ $status == 0 ]] || fail "a run without a window: exit status $status, expected 0"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n' \
    "a run without a window"
  expect_companion_ran 1 "a run without a window"

  printf '%b' "$A" >"$dir/liaison.ini"
  rm -f -- "$dir/companion.ran"
  set_mode 800x600
  run_env=(DISPLAY=:unreachable)
  run_through
  [[ $status != 0 ]] || fail "a run that needs the wizard without X: exit status 0"
  expect_stderr 'Cannot open display ":unreachable": the window needs an X server' \
    "a run that needs the wizard without X"
  expect_mode 800x600 "a run that needs the wizard without X"
  expect_companion_ran 0 "a run that needs the wizard without X"
}

# WAYLAND_DISPLAY naming a compositor that does not answer: the session is
# taken for an X one, and the X server of DISPLAY (here sway's Xwayland)
# answers the query.
case_no_compositor_answers_X_serves() {
  use_shared_sway
  prepare "$A"
  set_mode 1280x1024
  run_env=(WAYLAND_DISPLAY=wayland-nobody-listens)
  run_through
  [[ $status == 0 ]] || fail "exit status $status, expected 0"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n' "afterwards"
  expect_companion_ran 1 "afterwards"
  expect_stderr "" "afterwards"
}

# --- Compositors that Liaison does not serve ---------------------------------------------

# Starts the tests' compositor $1 ("plain": liaison_plain_compositor,
# "scripted": liaison_scripted_compositor) with its arguments $2... in a
# private runtime folder, its socket in WAYLAND_DISPLAY, and waits up to 10 s
# for it to be ready; its process in compositor_pid.
compositor_pid=""
start_compositor() {
  local kind=$1 program=${PLAIN_COMPOSITOR:?the plain compositor}
  shift
  [[ $kind == plain ]] || program=${SCRIPTED_COMPOSITOR:?the scripted compositor}
  export XDG_RUNTIME_DIR=$root/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export WAYLAND_DISPLAY=$kind-0
  "$program" "$WAYLAND_DISPLAY" "$@" >"$root/compositor.out" 2>"$root/compositor.err" &
  compositor_pid=$!
  wait_until 10 _compositor_ready || abort "the $kind compositor was not ready within 10 s"
}

_compositor_ready() {
  grep -qx ready "$root/compositor.out" 2>/dev/null && return 0
  process_runs "$compositor_pid" ||
    abort "the compositor did not start: $(cat "$root/compositor.err")"
  return 1
}

# It says so and ends with status 1, rather than pretending through
# Xwayland: nothing changes and nothing starts.
case_unknown_compositor_is_named_and_refused() {
  prepare "$AUTO_800"
  start_compositor plain
  unset DISPLAY
  run_through
  [[ $status == 1 ]] || fail "exit status $status, expected 1"
  expect_stderr "this Wayland compositor (\"plain-0\") offers no way to change the monitor's mode that Liaison knows" \
    "an unknown compositor"
  expect_companion_ran 0 "an unknown compositor"
  expect_link "$AUTO_800" "an unknown compositor"
}

# A compositor that is not one of wlroots': the GNOME row needs libsystemd
# to ask the session bus. Without a library that it can load and use, the
# program says so and ends with status 1: nothing changes and nothing
# starts. The library the loader finds first: a file that is no library, or
# the tests' stand-in that lacks the library's functions. A session that
# names no bus is no GNOME one, and the library is not even loaded.
case_GNOME_row_without_a_usable_libsystemd() {
  local library bus report
  while IFS='|' read -r library bus report; do
    prepare "$AUTO_800"
    mkdir "$root/lib"
    if [[ $library == stand-in ]]; then
      cp -- "${STAND_IN_SYSTEMD:?the stand-in library}" "$root/lib/libsystemd.so.0"
    else
      echo "not a library" >"$root/lib/libsystemd.so.0"
    fi
    start_compositor plain
    unset DISPLAY
    run_env=(-u DBUS_SESSION_BUS_ADDRESS LD_LIBRARY_PATH="$root/lib")
    [[ $bus == none ]] || run_env+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus")
    run_through
    report=${report//'$root'/$root}
    [[ $status == 1 ]] || fail "$library, bus $bus: exit status $status, expected 1"
    expect_stderr "liaison: $report" "$library, bus $bus"
    expect_companion_ran 0 "$library, bus $bus"
    expect_link "$AUTO_800" "$library, bus $bus"
    kill "$compositor_pid" && wait "$compositor_pid"
    compositor_pid=""
    ((failed)) && return
    rm -rf -- "$root"
  done <<'TABLE'
not-a-library|named|GNOME display layer: cannot load libsystemd.so.0: $root/lib/libsystemd.so.0: 
stand-in|named|GNOME display layer: libsystemd.so.0 has no sd_bus_open_user; without it Liaison cannot ask the session bus for GNOME's display service, so it changes nothing and starts nothing
not-a-library|none|this Wayland compositor ("plain-0") offers no way to change the monitor's mode that Liaison knows
TABLE
}

# A compositor that takes the connection and never answers: a report within
# the layer's bound, not a hang.
case_silent_compositor_is_reported() {
  prepare "$AUTO_800"
  start_compositor plain --silent
  unset DISPLAY
  local began=$SECONDS
  run_through
  [[ $status == 1 ]] || fail "exit status $status, expected 1"
  ((SECONDS - began <= 15)) || fail "the report came after $((SECONDS - began)) s"
  expect_stderr "the Wayland compositor \"plain-0\" did not answer within 5 s" "a silent compositor"
  expect_companion_ran 0 "a silent compositor"
  expect_link "$AUTO_800" "a silent compositor"
}

# --- Answers that sway does not give: the tests' scripted compositor ---------------------

# Starts liaison_scripted_compositor with options $@. Its account of the
# outputs and of the configurations it was asked for is in $outputs_file.
outputs_file=""
start_scripted_compositor() {
  outputs_file=$root/outputs
  start_compositor scripted "$outputs_file" "$@"
}

# The outputs as the compositor has them: "NAME WxH@mHz" or "NAME off", one
# per line, joined with "; ".
outputs() {
  grep -v -e '^apply$' -e '^test$' "$outputs_file" | paste -sd ';' | sed 's/;/; /g'
}

# How many configurations it was asked to apply ($1 = apply) or test.
asked() {
  grep -cx "$1" "$outputs_file"
}

expect_outputs() {
  local now
  now=$(outputs)
  [[ $now == "$1" ]] || fail "$2: the outputs are \"$now\", expected \"$1\""
}

expect_asked() {
  local n
  n=$(asked "$1")
  [[ $n == "$2" ]] || fail "$3: asked to $1 $n times, expected $2"
}

# The run with automatic change at the recorded mode (AutoChangeRes=OK,
# 800x600 recorded, the output at 800x600) against the scripted compositor
# started with options $@: the switch takes, the run ends with status 0 and
# starts the companion once.
scripted_automatic_switch() { scripted_automatic_switch_ending started "$@"; }

# The same run, ending as $1 says: "started" (status 0, the companion ran) or
# "failed" (the switch did not take: status 1, the report, nothing started).
scripted_automatic_switch_ending() {
  local ending=$1
  shift
  prepare "$AUTO_800"
  start_scripted_compositor "$@"
  unset DISPLAY
  run_through
  if [[ $ending == started ]]; then
    [[ $status == 0 ]] || fail "exit status $status, expected 0"
    expect_companion_ran 1 "afterwards"
  else
    [[ $status == 1 ]] || fail "exit status $status, expected 1"
    expect_companion_ran 0 "afterwards"
    expect_stderr "Cannot switch the display to 1024x768x32: " "afterwards"
    expect_stderr "The application was not started." "afterwards"
  fi
  expect_link "$AUTO_800" "afterwards"
}

# Among the output's modes of the size, the one closest to the current rate.
case_listed_modes_closest_rate() {
  scripted_automatic_switch --modes 800x600@75000*,1024x768@60000,1024x768@75020,1024x768@85000
  expect_outputs "FAKE-1 1024x768@75020" "afterwards"
  expect_asked apply 1 "afterwards"
  expect_stderr "" "afterwards"
}

# A size that the output does not list is refused without asking anything.
case_listed_modes_without_the_size() {
  scripted_automatic_switch_ending failed --modes 800x600@60000*,1280x1024@60000
  expect_outputs "FAKE-1 800x600@60000" "afterwards"
  expect_asked apply 0 "afterwards"
  expect_stderr "the display does not offer that mode" "afterwards"
}

# An output without modes whose compositor refuses the size in a test: refused
# (status -2) before anything is applied.
case_custom_size_refused() {
  scripted_automatic_switch_ending failed --custom 800x600@60000 --test failed
  expect_outputs "FAKE-1 800x600@60000" "afterwards"
  expect_asked test 1 "afterwards"
  expect_asked apply 0 "afterwards"
  expect_stderr "the display does not offer that mode" "afterwards"
}

# The first output that is on is the display; the others keep their state.
case_first_output_that_is_on() {
  scripted_automatic_switch --off-output-first --modes 800x600@60000*,1024x768@60000
  expect_outputs "FAKE-0 off; FAKE-1 1024x768@60000" "afterwards"
  expect_asked apply 1 "afterwards"
  expect_stderr "" "afterwards"
}

# The compositor's answers to an applied configuration: the outputs, the
# configurations applied and the report afterwards. A configuration cancelled
# (the outputs changed meanwhile) is made again from the new state once.
# A configuration that did not take ends the run as a failure, with the
# layer's reason where it has one.
apply_answer() {
  local answer=$1 after=$2 applied=$3 report=$4 ending=${5:-failed}
  local began=$SECONDS
  scripted_automatic_switch_ending "$ending" --modes 800x600@60000*,1024x768@60000 --apply "$answer"
  ((SECONDS - began <= 25)) || fail "$answer: the run took $((SECONDS - began)) s"
  [[ $answer == hangup ]] || expect_outputs "$after" "$answer"
  expect_asked apply "$applied" "$answer"
  expect_stderr "$report" "$answer"
}
case_apply_failed() { apply_answer failed "FAKE-1 800x600@60000" 1 "Cannot switch the display"; }
case_apply_cancelled_once() {
  apply_answer cancelled-once "FAKE-1 1024x768@60000" 2 "" started
}
case_apply_never_answered() {
  apply_answer silent "FAKE-1 800x600@60000" 1 \
    'the Wayland compositor "scripted-0" did not answer within 15 s'
}
case_compositor_ends_on_apply() {
  apply_answer hangup "" 1 'the Wayland compositor "scripted-0" closed the connection'
}

# The output unplugged during the wizard's countdown: the countdown still
# runs out, the saved mode has nowhere to go, the wizard says that the
# attempt failed and still answers. (The window is on sway's Xwayland, the
# modes on the scripted compositor.)
case_output_unplugged_during_the_countdown() {
  use_shared_sway
  set_mode 800x600
  prepare "$A"
  start_scripted_compositor --modes 800x600@60000*,1024x768@60000
  start
  wait_window 15
  wait_centred 800 600
  click cmdSuiv
  click cmdSuiv
  local deadline=$((SECONDS + 10))
  until [[ $(outputs) == "FAKE-1 1024x768@60000" ]]; do
    ((SECONDS < deadline)) || abort "page 2 did not switch the output: $(outputs)"
    sleep 0.05
  done
  kill -USR1 "$compositor_pid"
  deadline=$((SECONDS + 40))
  until (($(red_pixels lblEchec) >= 20)); do
    kill -0 "$pid" 2>/dev/null || abort "the program ended: $(<"$root/stderr")"
    ((SECONDS < deadline)) || abort "no failure text on page 1 within 40 s"
    sleep 0.2
  done
  expect_outputs "" "after the countdown"
  expect_asked apply 1 "after the countdown"
  "${WIZARD_CLOSE:?the close request tool}" "$window" || abort "cannot send the close request"
  expect_end 0 "close request"
  expect_companion_ran 0 "after the wizard"
}

# --- The wizard -----------------------------------------------------------------------------

# The typical run from 800x600: the real output switches on page 2 and keeps
# 1024x768 after VALIDER; automatic change ticked. The next run puts the
# recorded mode back, the one after switches again.
case_typical_run() {
  use_shared_sway
  prepare "$A"
  set_mode 800x600
  start
  to_the_countdown
  click Label6
  click chkAuto
  click cmdSuiv
  expect_end 0 "Terminer"
  expect_mode 1024x768 "after the wizard"
  expect_companion_ran 1 "after the wizard"
  local link='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\nAutoChangeRes=OK\n'
  expect_link "$link" "after the wizard"
  expect_stderr "" "after the wizard"

  run_through
  expect_mode 800x600 "the next run"
  expect_companion_ran 1 "the next run"
  run_through
  expect_mode 1024x768 "the run after"
  expect_companion_ran 2 "the run after"
  expect_link "$link" "the run after"
}

# The countdown left to run out: the output's saved mode comes back after
# about 25 s and the wizard stays open; a close request then ends it.
case_countdown_runs_out() {
  use_shared_sway
  prepare "$A"
  set_mode 800x600
  start
  to_the_countdown
  local switched=$SECONDS
  sway_wait_mode 800x600 40 || abort "the output's mode did not come back within 40 s"
  local waited=$((SECONDS - switched))
  ((waited >= 20)) || fail "the mode came back after ${waited}s, expected about 25 s"
  wait_centred 800 600
  kill -0 "$pid" 2>/dev/null || abort "the program ended after the countdown"
  showing || abort "the window went after the countdown"
  "${WIZARD_CLOSE:?the close request tool}" "$window" || abort "cannot send the close request"
  expect_end 0 "close request"
  expect_mode 800x600 "after the wizard"
  expect_companion_ran 0 "after the wizard"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
    "after the wizard"
}

# --- Faults -----------------------------------------------------------------------------------

# The compositor goes away during the countdown (and its Xwayland with it):
# the program ends with a report and a failure status, and starts nothing.
case_compositor_goes_away_during_the_countdown() {
  use_own_sway 800x600
  prepare "$A"
  start
  to_the_countdown
  sway_stop "$own_sway"
  own_sway=""
  wait_end 20 "$pid" || abort "the program did not end within 20 s of the compositor's end"
  [[ $status != 0 ]] || fail "exit status 0 after the compositor went away"
  [[ -s $root/stderr ]] || fail "no report on standard error"
  expect_companion_ran 0 "after the compositor went away"
}

# The program ended during the countdown: asked to by SIGTERM, SIGINT or
# SIGHUP, it puts the output's mode back itself and ends with status 1;
# killed outright, its guardian puts the mode back through a connection of
# its own to the compositor. Nothing starts either way.
case_ended_during_the_countdown() {
  local signal expected
  for signal in TERM INT HUP KILL; do
    use_shared_sway
    prepare "$A"
    set_mode 800x600
    start
    to_the_countdown
    kill -s "$signal" "$pid"
    wait_end 10 || abort "SIG$signal: the program did not end within 10 s"
    expected=1
    [[ $signal == KILL ]] && expected=137
    [[ $status == "$expected" ]] || fail "SIG$signal: exit status $status, expected $expected"
    sway_wait_mode 800x600 10 || fail "SIG$signal: the output's mode is still $(sway_mode)"
    expect_companion_ran 0 "SIG$signal"
    expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
      "SIG$signal"
    rm -rf -- "$root"
  done
}

# --- Running a case ----------------------------------------------------------------------------

finish() {
  local rc=$?
  stop_program
  if [[ -n $compositor_pid ]]; then
    kill "$compositor_pid" 2>/dev/null
    wait "$compositor_pid" 2>/dev/null
  fi
  [[ -n $own_sway ]] && sway_stop "$own_sway"
  ((failed)) && rc=1
  end_case_folder "$rc" "${WAYLAND_KEEP:-}"
  exit "$rc"
}

main() {
  local name=${1:-}
  choose_case "$name" "${tables[@]}"
  : "${LIAISON:?the program to test}" "${LIAISON_REGISTRY:?the registry store}"
  load_places
  trap finish EXIT
  if declare -F "case_$name" >/dev/null; then
    "case_$name"
  else
    startup_case
  fi
  ((failed)) && return 1
  echo "ok: $name"
}

main "$@"
