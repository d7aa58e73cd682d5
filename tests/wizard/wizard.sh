#!/usr/bin/env bash
# The wizard of the Linux program on the project's test X server, driven as a
# user drives it: clicks and keys through xdotool, a close request as a
# window manager sends it. Every check looks from outside: the mode that
# xrandr reports, whether the window is on show and where, the link file's
# bytes, the registry store, the companion's runs, the window's pixels.
#
#   wizard.sh CASE        runs one case (the functions case_* below)
#   wizard.sh list        the names of the cases
#
# Needs LIAISON (the program), LIAISON_REGISTRY (the store's path),
# WIZARD_PLACES (liaison_wizard_places: where the controls lie),
# WIZARD_CLOSE (liaison_close_window), and DISPLAY or E2E_DISPLAY_FILE naming
# the test X server. There is no window manager on it: a window's client area
# lies at the window's own position. A failed case keeps its folder (named in
# the report); WIZARD_KEEP=1 keeps every case's folder.
set -uo pipefail

# shellcheck source=../lib/screen.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/screen.sh"
# shellcheck source=../lib/keys.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/keys.sh"
# shellcheck source=../lib/case.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/case.sh"
# shellcheck source=../lib/controls.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/controls.sh"

readonly TITLE="Réglage de la résolution d'écran"
readonly A='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
readonly KEY='[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]'
readonly PASAFF_OK="REGEDIT4\n\n$KEY\n\"PasAff\"=\"OK\"\n"

root=""
dir=""
pid=""
window=""
own_server=""  # the state folder of a server that a case started itself

# --- The program and its window --------------------------------------------------

set_mode() {
  if ! xrandr -s "$1" || [[ $(current_mode) != "$1" ]]; then
    abort "cannot set the start mode $1"
  fi
}


# A fresh program folder: the program, link file $1 (printf %b text), and a
# companion that records each of its runs; registry store $2 ("none": no
# file).
prepare() {
  new_case_folder wizard "$LIAISON" liaison "$1"
  make_companion "$dir/companion"
  mkdir -p "$(dirname "$LIAISON_REGISTRY")"
  if [[ $2 == none ]]; then
    rm -f -- "$LIAISON_REGISTRY"
  else
    printf '%b' "$2" >"$LIAISON_REGISTRY"
  fi
}

# Starts the program from another folder, in the background.
start() {
  (cd "$root/cwd" && exec "$dir/liaison") >>"$root/stdout" 2>>"$root/stderr" &
  pid=$!
}

# Runs the program once to its end; a run that shows a window or hangs fails.
run_through() {
  start
  wait_end 60 || abort "the program did not end within 60 s (a window on show?)"
  [[ $status == 0 ]] || fail "exit status $status, expected 0"
}

# The window, frame included as the layout counts it, stands in the middle of
# a W x H screen ($1, $2), to the pixel; waits up to 10 s for it.
expect_centred() {
  local width=$1 height=$2 deadline=$((SECONDS + 10)) x y w h off_x off_y
  while :; do
    read -r x y w h < <(geometry)
    # Outer window: the frame's side on the left, right and bottom, the
    # title bar above. Twice the offset of its centre from the screen's.
    off_x=$((2 * (x - frame_left) + w + 2 * frame_left - width))
    off_y=$((2 * (y - frame_top) + h + frame_top + frame_left - height))
    ((off_x >= -2 && off_x <= 2 && off_y >= -2 && off_y <= 2)) && break
    if ((SECONDS >= deadline)); then
      fail "the window's client area at ${w}x${h}+$x+$y is not centred on ${width}x$height"
      return
    fi
    sleep 0.05
  done
  [[ $w == "$client_w" && $h == "$client_h" ]] ||
    fail "the client area is ${w}x$h, expected ${client_w}x$client_h"
}

# Keys typed on the keyboard, with the wizard holding the input focus.
keys() {
  xdotool windowfocus --sync "$window" 2>/dev/null || abort "cannot focus the window"
  xdotool key --delay 80 "$@"
}

# Gives the window the keyboard before a key is held down.
hold_focus() {
  xdotool windowfocus --sync "$window" 2>/dev/null || abort "cannot focus the window"
}

# Sends the window manager's close request.
request_close() {
  "${WIZARD_CLOSE:?the close request tool}" "$window" || abort "cannot send the close request"
}

# Seconds (with fractions) from the time $1 ($EPOCHREALTIME) until now.
seconds_since() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

# True once $2 seconds have passed since the time $1 ($EPOCHREALTIME).
passed() {
  awk -v a="$1" -v b="$EPOCHREALTIME" -v s="$2" 'BEGIN { exit !(b - a >= s) }'
}

# How far the bar pb1 has filled, in steps of its 250: the columns of its
# middle row in the highlight colour, over the bar's inner width (its 2-pixel
# border aside).
bar_steps() {
  local left top width height
  place pb1
  import -window "$window" -crop "${width}x1+${left}+$((top + height / 2))" -depth 8 txt:- \
    2>/dev/null | awk -F'[,:() ]+' -v w="$((width - 4))" '
    NR > 1 && $3 <= 40 && $4 >= 90 && $4 <= 150 && $5 >= 180 { n++ }
    END { printf "%d\n", n * 250 / w + 0.5 }'
}

# True when the failure text of page 1 shows in red.
red_on_page1() {
  (($(red_pixels lblEchec) >= 20))
}

# --- What a user sees afterwards ---------------------------------------------------

expect_mode() {
  local mode
  mode=$(current_mode)
  [[ $mode == "$1" ]] || fail "$2: the mode is $mode, expected $1"
}

# The registry store holds exactly the text $1, or does not exist ("none").
expect_store() {
  expect_file "$LIAISON_REGISTRY" "$1" "$2: the registry store"
}

# The companion has run $1 times in all, each time as its own file.
expect_companion_runs() {
  local expected=$1 what=$2
  # The program does not wait for the companion: every start has happened
  # once nothing started from the case's folder runs any more.
  wait_no_process "$root" 10 || fail "$what: programs of the case still run"
  expect_companion_ran "$expected" "$what"
}

# The program ended by itself, with status 0, within 30 s.
expect_end() {
  wait_end 30 || abort "$1: the program did not end within 30 s"
  [[ $status == 0 ]] || fail "$1: exit status $status, expected 0"
}

# The window stays on the screen and the program keeps running, once the
# program has handled everything it was sent.
expect_still_open() {
  wait_idle "$pid" 10
  kill -0 "$pid" 2>/dev/null || abort "$1: the program ended"
  showing || abort "$1: the window went"
}

# --- The cases --------------------------------------------------------------------

# The typical run from 800x600, confirming by a click on the word "VALIDER"
# ($1 = word) or on the box around it ($1 = edge); then the two runs after it.
typical_run() {
  local how=$1
  local link='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\nAutoChangeRes=OK\n'
  prepare "$A" none
  set_mode 800x600
  start
  wait_window
  expect_centred 800 600
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' "page 0"
  click cmdSuiv
  click cmdSuiv
  wait_for_mode 1024x768 30 || abort "page 2 did not switch to 1024x768"
  expect_centred 1024 768
  if [[ $how == word ]]; then
    click Label6
  else
    click cmdValider -1 edge
  fi
  click chkAuto
  click cmdSuiv
  expect_end "Terminer"
  showing && fail "the window is still on show"
  expect_mode 1024x768 "after the wizard"
  expect_companion_runs 1 "after the wizard"
  expect_link "$link" "after the wizard"
  expect_store none "after the wizard"

  # The next run puts the recorded mode back and starts nothing; the one after
  # that switches again and starts the companion.
  run_through
  expect_mode 800x600 "the next run"
  expect_companion_runs 1 "the next run"
  expect_link "$link" "the next run"
  run_through
  expect_mode 1024x768 "the run after"
  expect_companion_runs 2 "the run after"
  expect_link "$link" "the run after"
}

case_typical_run_confirmed_on_the_word() { typical_run word; }
case_typical_run_confirmed_on_the_box_edge() { typical_run edge; }

# The countdown left to run out: the saved mode comes back after about 25 s,
# page 1 shows the red failure text, and "Suivant >" starts a new countdown,
# which is confirmed; "Terminer >|" without the automatic change.
case_countdown_runs_out_then_retry() {
  prepare "$A" none
  set_mode 800x600
  start
  wait_window
  click cmdSuiv
  wait_idle "$pid" 10  # page 1 is drawn
  local red
  red=$(red_pixels lblEchec)
  ((red == 0)) || fail "page 1 shows red text ($red pixels) before any attempt"
  click cmdSuiv
  wait_for_mode 1024x768 30 || abort "page 2 did not switch to 1024x768"
  local switched=$EPOCHREALTIME
  # The bar's steps as the user sees them: 250 of 100 ms, one every tenth of
  # a second since the switch (give or take a second).
  local at before steps after expected
  for at in 5 12.5 20; do
    wait_until 30 passed "$switched" "$at"
    before=$(seconds_since "$switched")
    steps=$(bar_steps)
    after=$(seconds_since "$switched")
    expected=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%d", (a + b) * 5 }')
    ((steps >= expected - 10 && steps <= expected + 10)) ||
      fail "the bar stands at $steps of 250 after ${before}-${after} s, expected about $expected"
  done
  wait_for_mode 800x600 40 || abort "the mode did not come back within 40 s"
  # The saved mode comes back on the 251st tick: 25.1 s after the switch.
  local waited
  waited=$(seconds_since "$switched")
  awk -v w="$waited" 'BEGIN { exit !(w >= 24.5 && w <= 26.5) }' ||
    fail "the mode came back ${waited} s after the switch, expected 24.5 to 26.5 s"
  echo "the mode came back ${waited} s after the switch"
  expect_centred 800 600
  wait_until 10 red_on_page1 ||
    fail "page 1 shows no red failure text after the countdown ($(red_pixels lblEchec) pixels)"
  expect_still_open "after the countdown"
  # "Suivant >" again: a new switch and countdown, confirmed this time.
  click cmdSuiv
  wait_for_mode 1024x768 30 || abort "a second visit of page 2 did not switch to 1024x768"
  expect_centred 1024 768
  click Label6
  click cmdSuiv
  expect_end "Terminer"
  expect_mode 1024x768 "after the wizard"
  expect_companion_runs 1 "after the wizard"
  local link='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n'
  expect_link "$link" "after the wizard"
  # Without the automatic change, the next run puts the old mode back for good.
  run_through
  expect_mode 800x600 "the next run"
  expect_companion_runs 1 "the next run"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=\n' "the next run"
}

# Quitting from page 0 on a screen too small: the program ends, nothing runs,
# the mode stays, and page 0's record stays in the link file.
case_quit_from_page0_on_a_small_screen() {
  prepare "$A" none
  set_mode 800x600
  start
  wait_window
  click optnChoix 2
  click cmdSuiv
  expect_end "quit"
  expect_mode 800x600 "after quitting"
  expect_companion_runs 0 "after quitting"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' "after quitting"
  expect_store none "after quitting"
}

# 1280x768 is not too small: with PasAff "OK" there is no wizard and the
# companion starts; without it the wizard opens, and quitting from page 0
# empties the record.
case_1280x768_PasAff_or_wizard() {
  prepare "$A" "$PASAFF_OK"
  set_mode 1280x768
  run_through
  expect_mode 1280x768 "with PasAff"
  expect_companion_runs 1 "with PasAff"
  expect_link "$A" "with PasAff"
  expect_store "$PASAFF_OK" "with PasAff"

  rm -f -- "$dir/companion.ran" "$LIAISON_REGISTRY"
  printf '%b' "$A" >"$dir/liaison.ini"
  start
  wait_window
  expect_centred 1280 768
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x768x32\n' "page 0"
  click optnChoix 2
  click cmdSuiv
  expect_end "quit"
  expect_mode 1280x768 "after quitting"
  expect_companion_runs 0 "after quitting"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=\n' "after quitting"
  # Reading PasAff opens the key with create-or-open.
  expect_store "REGEDIT4\n\n$KEY\n" "after quitting"
}

# The keyboard: Tab moves the focus, Space and Return act on the focused
# control; Escape does not close the wizard.
case_keyboard() {
  prepare "$A" none
  set_mode 800x600
  # Tab to the second option, Space selects it, Tab to "Suivant >", Return:
  # the program quits.
  start
  wait_window
  keys Tab space
  keys Escape
  expect_still_open "Escape on page 0"
  keys Tab Return
  expect_end "Return on \"Suivant >\" with the second option"
  expect_mode 800x600 "after quitting"
  expect_companion_runs 0 "after quitting"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' "after quitting"

  # Tab past the second option to "Suivant >": Return goes to page 1, Space
  # to page 2, which switches the mode.
  printf '%b' "$A" >"$dir/liaison.ini"
  start
  wait_window
  keys Tab Tab Return
  keys space
  wait_for_mode 1024x768 30 || abort "Return then Space on \"Suivant >\" did not reach page 2"
  keys Escape
  expect_still_open "Escape during the countdown"
  expect_mode 1024x768 "Escape during the countdown"
  click Label6
  click cmdSuiv
  expect_end "Terminer"
  expect_mode 1024x768 "after the wizard"
  expect_companion_runs 1 "after the wizard"
}

# A close request from the window manager during the countdown: the saved
# mode comes back, the program ends, nothing starts.
case_close_during_the_countdown() {
  to_the_countdown
  request_close
  expect_end "close request"
  expect_mode 800x600 "after the close request"
  expect_companion_runs 0 "after the close request"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
    "after the close request"
  expect_store none "after the close request"
}

# A checksum of the pixels of control $1's area (index $2) on the window now.
area_sum() {
  local left top width height
  place "$1" "${2:--1}"
  import -window "$window" -crop "${width}x${height}+${left}+${top}" -depth 8 rgb:- 2>/dev/null |
    md5sum
}

# Presses the mouse button just inside control $1's left edge and lets it go
# outside the control, on the window: no click, but a control that takes
# the focus has it. Never aborts (a key may be held meanwhile).
press_and_leave() {
  local left top width height x y w h
  place "$1" -1
  read -r x y w h < <(geometry)
  [[ -n $x ]] || return 1
  xdotool mousemove $((x + left + 5)) $((y + top + height / 2)) mousedown 1 \
    mousemove $((x + left / 2)) $((y + top + height / 2)) mouseup 1
}

# The countdown was not confirmed: the saved mode comes back by itself, about
# 25 s after page 2 switched, and the window stays on page 1. The wait
# bounds the moment of the expiry well beyond it.
expect_countdown_runs_out() {
  local switched=$1 what=$2 waited
  wait_for_mode 800x600 40 || abort "$what: the countdown was confirmed (mode $(current_mode))"
  waited=$((SECONDS - switched))
  ((waited >= 20)) || fail "$what: the mode came back after ${waited}s, expected about 25 s"
  expect_still_open "$what"
}

# Keys cannot confirm a mode that the user has not seen (tests/lib/keys.sh).
case_keys_confirm_only_a_press_made_on_VALIDER() {
  prepare "$A" none
  set_mode 800x600
  start
  wait_window
  drive_keys_on_the_countdown
  click cmdSuiv
  expect_end "Terminer after Tab and Space"
  expect_mode 1024x768 "after the wizard"
  expect_companion_runs 1 "after the wizard"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' "after the wizard"
}

# The toolkit keeps preference files in /etc/fltk and ~/.fltk. A wizard run
# driven by the keyboard (the focus moves and its mark is drawn) leaves an
# empty HOME empty, and the program (followed by strace, so that other
# programs on the machine do not count) opens nothing of the toolkit's
# preferences and creates nothing under /etc.
case_writes_nothing_but_its_files() {
  prepare "$A" none
  set_mode 800x600
  local home=$root/home trace=$root/trace child="" i
  mkdir "$home"
  (cd "$root/cwd" && HOME=$home exec strace -f -qq -o "$trace" \
    -e trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2 "$dir/liaison") \
    >>"$root/stdout" 2>>"$root/stderr" &
  pid=$!
  # The windows belong to the program, strace's child.
  for ((i = 0; i < 200; i++)); do
    child=$(pgrep -P "$pid" -x liaison | head -n 1)
    [[ -n $child ]] && break
    sleep 0.05
  done
  [[ -n $child ]] || abort "the program did not start under strace"
  local tracer=$pid
  pid=$child
  wait_window
  pid=$tracer
  keys Tab space
  keys Tab Return
  expect_end "Return on \"Suivant >\" with the second option"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' "after quitting"
  [[ -z $(ls -A -- "$home") ]] || fail "the run wrote into HOME: $(cd "$home" && find . | sort)"
  grep -q 'liaison.ini' "$trace" || abort "the trace shows no access to the link file: $(head "$trace")"
  local touched
  touched=$(grep -E 'fltk\.prefs|/etc/fltk|\.fltk/|"/etc/[^"]*".*O_(CREAT|WRONLY|RDWR)|mkdir[a-z]*\("/etc' "$trace")
  [[ -z $touched ]] || fail "the run reached the toolkit's preferences or wrote under /etc: $touched"
}

# The X server goes away while the wizard is on show: the program ends with
# status 1 and a report of its own, and what the wizard wrote stays written.
# The case runs on a server of its own, which it stops.
case_x_server_gone_while_the_wizard_is_open() {
  # shellcheck source=../../scripts/lib/xserver.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xserver.sh"
  local shared=$DISPLAY
  xserver_start 800x600 || abort "cannot start an X server for the case"
  own_server=$LIAISON_XSERVER_DIR
  prepare "$A" none
  start
  wait_window
  xserver_stop "$own_server"
  own_server=""
  export DISPLAY=$shared
  wait_end 10 || abort "the program did not end within 10 s of the server's end"
  [[ $status == 1 ]] || fail "exit status $status, expected 1"
  local errors
  errors=$(<"$root/stderr")
  [[ $errors == "liaison: the connection to the X display \":"*"\" was lost" ]] ||
    fail "standard error is not the program's own report: $errors"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' "afterwards"
  expect_companion_runs 0 "afterwards"
}

# Brings a fresh run from 800x600 to the countdown of page 2, at 1024x768.
to_the_countdown() {
  prepare "$A" none
  set_mode 800x600
  start
  wait_window
  click cmdSuiv
  click cmdSuiv
  wait_for_mode 1024x768 30 || abort "page 2 did not switch to 1024x768"
}

# Something else puts the old mode back during the countdown (a watcher
# standing for a display daemon or another tool, one second in): VALIDER
# then keeps nothing and leads to the failure page at once, and nothing
# starts on the old mode.
case_VALIDER_after_the_old_mode_came_back() {
  to_the_countdown
  local switched=$SECONDS
  (sleep 1 && xrandr -s 800x600) &
  local watcher=$!
  wait "$watcher"
  wait_for_mode 800x600 10 || abort "the watcher did not put 800x600 back"
  click Label6
  wait_until 10 red_on_page1 ||
    fail "VALIDER did not lead to the failure page ($(red_pixels lblEchec) red pixels)"
  ((SECONDS - switched < 20)) ||
    fail "the failure page came $((SECONDS - switched)) s after the switch: the countdown's end"
  expect_still_open "after VALIDER"
  expect_mode 800x600 "after VALIDER"
  expect_centred 800 600
  expect_companion_ran 0 "after VALIDER"
  request_close
  expect_end "close request on the failure page"
  expect_mode 800x600 "afterwards"
  expect_companion_runs 0 "afterwards"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' "afterwards"
}

# A signal that asks the program to end during the countdown: the saved mode
# is back when the program ends, with status 1 and a report; nothing starts
# and the link file is as the wizard left it.
case_signals_during_the_countdown() {
  local signal errors
  for signal in TERM INT HUP; do
    to_the_countdown
    kill -s "$signal" "$pid"
    wait_end 10 || abort "SIG$signal: the program did not end within 10 s"
    [[ $status == 1 ]] || fail "SIG$signal: exit status $status, expected 1"
    expect_mode 800x600 "SIG$signal, as the program ended"
    errors=$(<"$root/stderr")
    [[ $errors == "liaison: SIG$signal ended the program during the countdown; the display mode 800x600x32 was put back." ]] ||
      fail "SIG$signal: standard error: $errors"
    expect_companion_runs 0 "SIG$signal"
    expect_mode 800x600 "SIG$signal, once its guardian is gone"
    expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
      "SIG$signal"
    showing && fail "SIG$signal: the window is still on show"
    rm -rf -- "$root"
  done
}

# The program killed outright or crashed during the countdown: its guardian
# puts the saved mode back within a few seconds; nothing starts and the link
# file is as the wizard left it.
case_killed_during_the_countdown() {
  local signal began
  for signal in KILL SEGV; do
    to_the_countdown
    kill -s "$signal" "$pid"
    wait_end 10 || abort "SIG$signal: the program did not end within 10 s"
    began=$SECONDS
    wait_for_mode 800x600 10 || fail "SIG$signal: the mode is still $(current_mode) after 10 s"
    echo "SIG$signal: the mode came back within $((SECONDS - began)) s"
    expect_companion_runs 0 "SIG$signal"
    expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
      "SIG$signal"
    rm -rf -- "$root"
  done
}

# A confirmed mode outlives the program: its guardian lets it be once the
# program has ended.
case_confirmed_mode_stays_after_the_program() {
  to_the_countdown
  click Label6
  wait_idle "$pid" 10
  kill -s KILL "$pid"
  wait_end 10 || abort "the program did not end within 10 s"
  wait_no_process "$root" 10 || fail "programs of the case still run"
  expect_mode 1024x768 "after the program"
  expect_companion_runs 0 "after the program"
}

# Space on VALIDER confirms; a second Space about 150 ms later, as a user
# may type it, finds no control with the focus on the next page: the wizard
# stays on show with the offer of automatic changes, nothing starts, and the
# mode stays. Tab leads to the check box (Space ticks it), then to
# "Terminer >|", which finishes with the automatic change.
case_a_second_space_after_VALIDER_does_not_finish() {
  to_the_countdown
  local before
  before=$(area_sum cmdValider)
  keys Tab
  wait_area_change cmdValider "$before" 3 || fail "Tab shows no focus mark on VALIDER"
  local page2
  page2=$(area_sum chkAuto)
  hold_focus
  xdotool key --delay 150 space space
  expect_still_open "a second Space after VALIDER"
  expect_mode 1024x768 "a second Space after VALIDER"
  expect_companion_ran 0 "a second Space after VALIDER"
  wait_area_change chkAuto "$page2" 5 ||
    fail "the check box of the automatic changes does not show after VALIDER"
  keys Tab space
  keys Tab space
  expect_end "Terminer after Tab, Space, Tab and Space"
  expect_mode 1024x768 "after the wizard"
  expect_companion_runs 1 "after the wizard"
  expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\nAutoChangeRes=OK\n' \
    "after the wizard"
}

# --- Running a case -------------------------------------------------------------------

finish() {
  local rc=$?
  [[ -n $own_server ]] && xserver_stop "$own_server"
  stop_program
  ((failed)) && rc=1
  end_case_folder "$rc" "${WIZARD_KEEP:-}"
  exit "$rc"
}

main() {
  local name=${1:-}
  choose_case "$name"
  : "${LIAISON:?the program to test}" "${LIAISON_REGISTRY:?the registry store}"
  : "${WIZARD_CLOSE:?the close request tool}"
  if [[ -n ${E2E_DISPLAY_FILE:-} ]]; then
    DISPLAY=$(<"$E2E_DISPLAY_FILE") || return 2
    export DISPLAY
  fi
  load_places
  trap finish EXIT
  "case_$name"
  ((failed)) && return 1
  echo "ok: $name"
}

main "$@"
