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

# --- Several outputs ----------------------------------------------------------------------

# The outputs that are on, as sway has them now: "NAME WxH scale S at X,Y",
# one a line, in sway's order.
sway_layout() {
  sway_msg -t get_outputs | jq -r '.[] | select(.active) |
    "\(.name) \(.current_mode.width)x\(.current_mode.height) scale \(.scale) at \(.rect.x),\(.rect.y)"'
}

# No two outputs that are on overlap in sway's layout.
expect_no_overlap() {
  local overlaps
  overlaps=$(sway_msg -t get_outputs | jq -r '[.[] | select(.active) | .rect] as $r |
    [range(0; $r | length) as $i | range($i + 1; $r | length) as $j | $r[$i] as $a | $r[$j] as $b |
     select($a.x < $b.x + $b.width and $b.x < $a.x + $a.width and
            $a.y < $b.y + $b.height and $b.y < $a.y + $a.height)] | length')
  [[ $overlaps == 0 ]] || fail "$1: outputs overlap: $(sway_layout | paste -sd ';')"
}

expect_layout() {
  local now
  now=$(sway_layout | paste -sd ';' | sed 's/;/; /g')
  [[ $now == "$1" ]] || fail "$2: the outputs are \"$now\", expected \"$1\""
}

# A companion that also keeps sway's account of the outputs as it starts
# (asked on the socket $1), in outputs-at-start.json beside it.
make_output_companion() {
  cat >"$dir/companion" <<COMPANION
#!/bin/sh
swaymsg -s '$1' -t get_outputs >"\${0%/*}/outputs-at-start.json"
printf '%s\\n' "\$0" >>"\${0%/*}/companion.ran"
COMPANION
  chmod +x "$dir/companion"
}

# The focused output and its logical size when the companion started: "NAME WxH".
focused_at_start() {
  jq -r '.[] | select(.focused) | "\(.name) \(.rect.width)x\(.rect.height)"' \
    "$dir/outputs-at-start.json" 2>/dev/null
}

# Sets both outputs of a compositor started with two: output $1 (to be
# focused) in mode $2 at scale $3 and at place $4 ("X,Y"), the other in
# 1280x1024 at scale 1 and at place $5.
arrange_two_outputs() {
  local focus=$1 mode=$2 scale=$3 at=$4 other_at=$5 other
  other=$([[ $focus == HEADLESS-1 ]] && echo HEADLESS-2 || echo HEADLESS-1)
  if ! sway_msg output "$other" mode 1280x1024 scale 1 position "${other_at%,*}" "${other_at#*,}" \
    >/dev/null ||
    ! sway_msg output "$focus" mode "$mode" scale "$scale" position "${at%,*}" "${at#*,}" \
      >/dev/null ||
    ! sway_msg focus output "$focus" >/dev/null; then
    abort "cannot arrange the outputs"
  fi
}

# Rows "FOCUS|SIDE|SCALE|MODE": output FOCUS, focused, shows MODE at scale
# SCALE (800x600 logical) on the SIDE (left, right, above or below) of the
# other output (1280x1024 at scale 1). The automatic switch gives the
# companion 1024x768 logical pixels on the focused output, at scale 1, and
# moves the other output along when it stands on the right or below; the
# next run (the switch back)
# puts every output back as it was. A scale other than 1 is remembered for
# the focused output alone.
two_outputs_switch_and_back() {
  local focus side scale mode at other_at other_after_at before other
  use_own_sway_with_two_outputs
  while IFS='|' read -r focus side scale mode; do
    other=$([[ $focus == HEADLESS-1 ]] && echo HEADLESS-2 || echo HEADLESS-1)
    case $side in
      left) at=0,0 other_at=800,0 other_after_at=1024,0 ;;
      right) at=1280,0 other_at=0,0 other_after_at=0,0 ;;
      above) at=0,0 other_at=0,600 other_after_at=0,768 ;;
      below) at=0,1024 other_at=0,0 other_after_at=0,0 ;;
    esac
    local row="$focus ($side) at scale $scale"
    arrange_two_outputs "$focus" "$mode" "$scale" "$at" "$other_at"
    before=$(sway_layout | paste -sd ';' | sed 's/;/; /g')
    prepare "$AUTO_800"
    make_output_companion "$SWAYSOCK"
    run_env=(XDG_STATE_HOME="$root/state")
    run_through
    [[ $status == 0 ]] || fail "$row: exit status $status, expected 0"
    expect_companion_ran 1 "$row"
    local seen
    seen=$(focused_at_start)
    [[ $seen == "$focus 1024x768" ]] || fail "$row: the companion started on \"$seen\""
    local switched other_after
    switched="$focus 1024x768 scale 1 at $at"
    other_after="$other 1280x1024 scale 1 at $other_after_at"
    if [[ $focus == HEADLESS-1 ]]; then
      expect_layout "$switched; $other_after" "$row, switched"
    else
      expect_layout "$other_after; $switched" "$row, switched"
    fi
    expect_no_overlap "$row, switched"
    if [[ $scale == 1 ]]; then
      [[ ! -s $root/state/liaison/outputs ]] || fail "$row: a scale 1 was remembered"
    else
      grep -q " $focus\$" "$root/state/liaison/outputs" 2>/dev/null ||
        fail "$row: the focused output's scale was not remembered"
      ! grep -q " $other\$" "$root/state/liaison/outputs" ||
        fail "$row: the other output's scale was remembered"
    fi
    run_through
    [[ $status == 0 ]] || fail "$row, back: exit status $status, expected 0"
    expect_companion_ran 1 "$row, back"
    expect_layout "$before" "$row, back"
    expect_link "$AUTO_800" "$row"
    expect_stderr "" "$row"
    ((failed)) && return
    rm -rf -- "$root"
  done
}

use_own_sway_with_two_outputs() {
  SWAY_HEADLESS_OUTPUTS=2 use_own_sway ""
  [[ $(sway_layout | wc -l) == 2 ]] || abort "the compositor has not two outputs: $(sway_layout)"
}

case_two_outputs_switch_and_back_at_scale_1() {
  two_outputs_switch_and_back <<'TABLE'
HEADLESS-1|left|1|800x600
HEADLESS-1|right|1|800x600
HEADLESS-2|left|1|800x600
HEADLESS-2|right|1|800x600
HEADLESS-2|above|1|800x600
HEADLESS-1|below|1|800x600
TABLE
}

case_two_outputs_switch_and_back_at_scale_2() {
  two_outputs_switch_and_back <<'TABLE'
HEADLESS-1|left|2|1600x1200
HEADLESS-1|right|2|1600x1200
HEADLESS-2|left|2|1600x1200
HEADLESS-2|right|2|1600x1200
HEADLESS-1|above|2|1600x1200
HEADLESS-2|below|2|1600x1200
TABLE
}

case_two_outputs_switch_and_back_at_scale_1_25() {
  two_outputs_switch_and_back <<'TABLE'
HEADLESS-1|left|1.25|1000x750
HEADLESS-1|right|1.25|1000x750
HEADLESS-2|left|1.25|1000x750
HEADLESS-2|right|1.25|1000x750
TABLE
}

# A neighbour at a scale that is no multiple of 1/256 (the output
# management interface's unit) keeps it exactly while it moves along and
# back.
case_neighbour_keeps_a_scale_finer_than_the_interface() {
  use_own_sway_with_two_outputs
  if ! sway_msg output HEADLESS-2 mode 1600x1200 scale 1.3333 position 800 0 >/dev/null ||
    ! sway_msg output HEADLESS-1 mode 800x600 scale 1 position 0 0 >/dev/null ||
    ! sway_msg focus output HEADLESS-1 >/dev/null; then
    abort "cannot arrange the outputs"
  fi
  local before scale
  before=$(sway_layout | paste -sd ';' | sed 's/;/; /g')
  scale=$(sway_msg -t get_outputs | jq -r '.[] | select(.name == "HEADLESS-2") | .scale')
  [[ $scale == 1.33329* ]] || abort "sway has the scale as $scale, not 1.3333"
  prepare "$AUTO_800"
  run_env=(XDG_STATE_HOME="$root/state")
  run_through
  expect_layout "HEADLESS-1 1024x768 scale 1 at 0,0; HEADLESS-2 1600x1200 scale $scale at 1024,0" \
    "switched"
  expect_no_overlap "switched"
  run_through
  expect_layout "$before" "back"
  expect_companion_ran 1 "back"
  expect_stderr "" "back"
}

# The size recorded from a scaled output is its logical one, the size that
# its clients see; nothing changes.
case_scaled_output_records_its_logical_size() {
  use_own_sway_with_two_outputs
  arrange_two_outputs HEADLESS-2 2560x2048 2 1280,0 0,0
  local before
  before=$(sway_layout | paste -sd ';' | sed 's/;/; /g')
  prepare "$A"
  run_env=(XDG_STATE_HOME="$root/state")
  run_through
  [[ $status == 0 ]] || fail "exit status $status, expected 0"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n' "afterwards"
  expect_companion_ran 1 "afterwards"
  expect_layout "$before" "afterwards"
  expect_stderr "" "afterwards"
}

# A record of replaced scales that is damaged, cut short, gone, or a folder
# in the file's place: the switch back restores the size at scale 1 and says
# nothing.
case_damaged_scale_record_restores_at_scale_1() {
  local damage record
  use_own_sway_with_two_outputs
  for damage in damaged cut-short removed folder; do
    arrange_two_outputs HEADLESS-1 1600x1200 2 0,0 800,0
    prepare "$AUTO_800"
    run_env=(XDG_STATE_HOME="$root/state")
    run_through
    expect_layout "HEADLESS-1 1024x768 scale 1 at 0,0; HEADLESS-2 1280x1024 scale 1 at 1024,0" \
      "$damage: switched"
    record=$root/state/liaison/outputs
    [[ -s $record ]] || abort "$damage: no record of the replaced scale"
    case $damage in
      damaged) printf 'liaison output scales 1\n1600 1200 two HEADLESS-1\n' >"$record" ;;
      cut-short) truncate -s -3 "$record" ;;
      removed) rm -- "$record" ;;
      folder) rm -- "$record" && mkdir "$record" ;;
    esac
    run_through
    [[ $status == 0 ]] || fail "$damage: exit status $status, expected 0"
    expect_layout "HEADLESS-1 800x600 scale 1 at 0,0; HEADLESS-2 1280x1024 scale 1 at 800,0" \
      "$damage: back"
    expect_companion_ran 1 "$damage: back"
    expect_stderr "" "$damage: back"
    ((failed)) && return
    rm -rf -- "$root"
  done
}

# Without an answer from sway's control socket (SWAYSOCK unset, naming no
# socket, a socket that refuses, or one that never answers), the display is
# the first output in the compositor's order of wl_output globals, not the
# focused one, and the run ends within the socket's bound.
case_without_sways_answer_the_first_output_is_the_display() {
  local socket began listener=""
  use_own_sway_with_two_outputs
  local own_socket=$SWAYSOCK
  for socket in unset missing refused silent; do
    arrange_two_outputs HEADLESS-2 1280x1024 1 0,0 1280,0
    sway_msg output HEADLESS-1 mode 800x600 >/dev/null || abort "cannot set HEADLESS-1"
    prepare "$AUTO_800"
    make_output_companion "$own_socket"
    run_env=(XDG_STATE_HOME="$root/state")
    case $socket in
      unset) run_env=(-u SWAYSOCK "${run_env[@]}") ;;
      missing) run_env+=(SWAYSOCK="$root/no-such.sock") ;;
      refused)
        python3 -c 'import socket, sys; s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1])' \
          "$root/refused.sock" || abort "cannot make a dead socket"
        run_env+=(SWAYSOCK="$root/refused.sock") ;;
      silent)
        python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4); print("ready", flush=True)
while True: c, _ = s.accept(); time.sleep(3600)' "$root/silent.sock" >"$root/listener.out" &
        listener=$!
        local deadline=$((SECONDS + 10))
        until grep -qx ready "$root/listener.out" 2>/dev/null; do
          ((SECONDS < deadline)) || abort "the silent socket was not ready within 10 s"
          sleep 0.05
        done
        run_env+=(SWAYSOCK="$root/silent.sock") ;;
    esac
    began=$SECONDS
    run_through
    ((SECONDS - began <= 10)) || fail "$socket: the run took $((SECONDS - began)) s"
    [[ $status == 0 ]] || fail "$socket: exit status $status, expected 0"
    expect_layout "HEADLESS-1 1024x768 scale 1 at 1280,0; HEADLESS-2 1280x1024 scale 1 at 0,0" \
      "$socket"
    expect_companion_ran 1 "$socket"
    expect_stderr "" "$socket"
    if [[ -n $listener ]]; then
      kill "$listener" && wait "$listener" 2>/dev/null
      listener=""
    fi
    ((failed)) && return
    rm -rf -- "$root"
  done
}

# Ends the tests' compositor that a row of a table started, before the next.
end_row_compositor() {
  kill "$compositor_pid" && wait "$compositor_pid"
  compositor_pid=""
}

# A run with automatic change (800x600 recorded) against the tests'
# compositor started with the options $@, the record of scales kept in the
# case's folder.
scripted_switch() {
  prepare "$AUTO_800"
  start_scripted_compositor "$@"
  unset DISPLAY
  run_env=(XDG_STATE_HOME="$root/state")
  run_through
}

# A scaled output that lists modes: 1024x768 logical is the listed
# 1024x768 at scale 1, or else the listed mode and scale of at least 1 that
# give that size, the scale closest to 1; the switch back restores the mode
# and the scale. Rows: modes|after the switch|after the switch back|applied.
case_scaled_output_with_listed_modes() {
  local modes after back applied
  while IFS='|' read -r modes after back applied; do
    scripted_switch --scale 2 --modes "$modes"
    [[ $status == 0 ]] || fail "$modes: exit status $status, expected 0"
    expect_outputs "$after" "$modes, switched"
    expect_companion_ran 1 "$modes"
    run_through
    expect_outputs "$back" "$modes, back"
    expect_companion_ran 1 "$modes, back"
    expect_asked apply "$applied" "$modes"
    expect_stderr "" "$modes"
    end_row_compositor
    ((failed)) && return
    rm -rf -- "$root"
  done <<'TABLE'
1600x1200@60000*,1024x768@60000|FAKE-1 1024x768@60000|FAKE-1 1600x1200@60000 scale 2|2
1600x1200@60000*,2048x1536@60000|FAKE-1 1600x1200@60000 scale 1.5625|FAKE-1 1600x1200@60000 scale 2|2
1600x1200@60000*,1280x1024@60000,1536x1152@60000|FAKE-1 1536x1152@60000 scale 1.5|FAKE-1 1600x1200@60000 scale 2|2
TABLE
}

# A compositor that refuses to change a scale: the output stays as it was,
# whether the refusal comes from a test (an output without modes) or from
# the configuration applied; the run ends as after any switch that did not
# take, with its report, and starts nothing.
# Rows: the compositor's options|configurations applied|the report.
case_refused_scale_changes_nothing() {
  local options applied report
  while IFS='|' read -r options applied report; do
    # shellcheck disable=SC2086 # the options are words
    scripted_switch --scale 2 --refuse-scale $options
    [[ $status == 1 ]] || fail "$options: exit status $status, expected 1"
    expect_outputs "FAKE-1 1600x1200@60000 scale 2" "$options"
    expect_asked apply "$applied" "$options"
    expect_companion_ran 0 "$options"
    expect_stderr "Cannot switch the display to 1024x768x32: $report" "$options"
    end_row_compositor
    ((failed)) && return
    rm -rf -- "$root"
  done <<'TABLE'
--custom 1600x1200@60000|0|the display does not offer that mode
--modes 1600x1200@60000*,1024x768@60000|1|the change failed
TABLE
}

# The output goes as the switch is applied: the program says which output
# it lost, within the layer's bounds, and the run ends as after any switch
# that did not take, starting nothing.
case_output_removed_as_the_switch_is_applied() {
  local began=$SECONDS
  scripted_switch --modes 800x600@60000*,1024x768@60000 --unplug-on-apply
  ((SECONDS - began <= 25)) || fail "the run took $((SECONDS - began)) s"
  expect_outputs "" "afterwards"
  expect_asked apply 1 "afterwards"
  expect_stderr 'the Wayland compositor "scripted-0" no longer has the output "FAKE-1"' "afterwards"
  expect_stderr "The application was not started." "afterwards"
  [[ $status == 1 ]] || fail "exit status $status, expected 1"
  expect_companion_ran 0 "afterwards"
}

# sway's control socket as the tests' compositor plays it (an output off
# before the one on): its account names the display when it is about this
# compositor's outputs; a focused output that is off is reported and nothing
# changes; an account that does not read or that names other outputs (another
# compositor's socket) is left aside for the first output that is on. The
# companion runs after a status of 0 only.
# Rows: the account|the outputs afterwards|exit status|standard error.
case_sways_account_of_the_outputs() {
  local answer after code report
  while IFS='|' read -r answer after code report; do
    prepare "$AUTO_800"
    printf '%s' "$answer" >"$root/answer.json"
    export XDG_RUNTIME_DIR=$root/runtime
    run_env=(XDG_STATE_HOME="$root/state" SWAYSOCK="$XDG_RUNTIME_DIR/sway-ipc.sock")
    start_scripted_compositor --off-output-first --modes 800x600@60000*,1024x768@60000 \
      --sway-answer "$root/answer.json"
    unset DISPLAY
    run_through
    [[ $status == "$code" ]] || fail "$answer: exit status $status, expected $code"
    expect_outputs "$after" "$answer"
    expect_stderr "$report" "$answer"
    expect_companion_ran "$((code == 0 ? 1 : 0))" "$answer"
    end_row_compositor
    ((failed)) && return
    rm -rf -- "$root"
  done <<'TABLE'
[{"name": "FAKE-0", "active": false}, {"name": "FAKE-1", "active": true, "focused": true}]|FAKE-0 off; FAKE-1 1024x768@60000|0|
[{"name": "FAKE-0", "active": false, "focused": true}, {"name": "FAKE-1", "active": true}]|FAKE-0 off; FAKE-1 800x600@60000|1|the Wayland compositor "scripted-0" has its focused output "FAKE-0" turned off
[{"name": "FAKE-1", "focused": tru|FAKE-0 off; FAKE-1 1024x768@60000|0|
{"name": "FAKE-1"}|FAKE-0 off; FAKE-1 1024x768@60000|0|
[{"name": "HDMI-A-1", "active": true, "focused": true}]|FAKE-0 off; FAKE-1 1024x768@60000|0|
TABLE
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
