#!/usr/bin/env bash
# The Linux program itself on a GNOME desktop: each case starts its own
# session (session.sh: mutter nested on the test X server, a private D-Bus
# session, the test user), copies the program into a folder of the test
# user's with a link file and a companion that records its runs, runs it as
# that user in the session and checks what a user would see afterwards. The
# oracle is mutter itself (GetCurrentState through gdbus), the link file's
# bytes and the companion's runs; the wizard's window is on mutter's
# Xwayland, driven with xdotool.
#
#   gnome_e2e.sh run CASE    (root; LIAISON names the program,
#                             LIAISON_REGISTRY the store it was built with,
#                             WIZARD_PLACES liaison_wizard_places)
#   gnome_e2e.sh list        the names of the cases
#
# A failed case keeps its folder (named in the report).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=session.sh
source "$here/session.sh"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"

readonly TITLE="Réglage de la résolution d'écran"
readonly A='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
readonly AUTO_800='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800x600x32\n'
# Bound, in seconds, of a run that opens no window: well above the layer's
# own bounds.
readonly RUN_BOUND=40

failed=0
root=""
dir=""
runner=""
status=""

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

abort() {
  fail "$@"
  exit 1
}

# --- What mutter says -----------------------------------------------------------

# The current mode of the monitor LVDS1 as mutter lists it ("1024x768@60.000").
mutter_mode() {
  local text chunk
  text=$(mutter_state) || return 1
  chunk=$(printf '%s' "$text" | sed "s/(('/\n/g" | grep "^LVDS1'" | head -n 1)
  [[ $chunk =~ \(\'([^\']*)\',[^\(\)]*\{\'is-current\':\ \<true\> ]] && echo "${BASH_REMATCH[1]}"
}

expect_mode() {
  local mode
  mode=$(mutter_mode)
  [[ $mode == "$1" ]] || fail "$2: mutter shows LVDS1 at [${mode:-nothing}], expected $1"
}

_mutter_shows() {
  [[ $(mutter_mode) == "$1" ]]
}

# Waits up to $2 seconds for mutter to show mode $1.
wait_mode() {
  wait_until "$2" _mutter_shows "$1"
}

# --- The program -------------------------------------------------------------------

# A session whose monitor lists modes $1 (the first on show), and a fresh
# folder of the test user's: the program, link file $2 (printf %b text) and a
# companion that records each of its runs. No registry store.
prepare() {
  mutter_session_start "$1" || abort "cannot start the mutter session"
  root=$(mktemp -d "${TMPDIR:-/tmp}/liaison-gnome.XXXXXX") || abort "no temporary folder"
  chmod 0755 "$root"
  dir=$root/app
  mkdir -p "$dir" "$root/cwd"
  cp -- "$LIAISON" "$dir/liaison"
  printf '%b' "$2" >"$dir/liaison.ini"
  # shellcheck disable=SC2016 # expanded by the companion itself
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" >>"${0%%/*}/companion.ran"\n' >"$dir/companion"
  chmod +x "$dir/companion"
  chown -R "$MUTTER_USER:" "$root"
  mkdir -p "$(dirname "$LIAISON_REGISTRY")"
  rm -f -- "$LIAISON_REGISTRY"
}

# Starts the program in the background as the test user in the session, from
# another folder, in a session of processes of its own (whose number it
# notes in $root/sid) that the companion it starts shares.
start() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  mutter_session_run setsid -w sh -c 'echo $$ >"$1/sid" && cd "$1/cwd" && exec "$1/app/liaison"' \
    sh "$root" >>"$root/stdout" 2>>"$root/stderr" &
  runner=$!
}

# True while a process of session $1 runs.
session_alive() {
  ps -eo sid=,stat= | awk -v sid="$1" '$1 == sid && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# Waits up to $1 seconds for the program to end; its status in $status. The
# companion it started ends too before this returns.
wait_end() {
  local deadline=$((SECONDS + $1)) sid
  while kill -0 "$runner" 2>/dev/null; do
    ((SECONDS < deadline)) || { status=timeout; return 1; }
    sleep 0.05
  done
  wait "$runner"
  status=$?
  runner=""
  sid=$(<"$root/sid") || abort "the program's session is not known"
  while session_alive "$sid"; do
    ((SECONDS < deadline + 10)) || abort "the program's children did not end"
    sleep 0.05
  done
}

run_through() {
  start
  wait_end "$RUN_BOUND" || abort "the program did not end within $RUN_BOUND s"
}


expect_quiet() {
  [[ ! -s $root/stderr ]] || fail "$1: unexpected standard error: $(<"$root/stderr")"
  [[ ! -e $LIAISON_REGISTRY ]] || fail "$1: the registry store was written: $(<"$LIAISON_REGISTRY")"
}

# --- Start-up cases ------------------------------------------------------------------

# Runs the program once with the monitor's modes $1 (the first on show) and
# link file $2; afterwards mutter shows $3, the companion ran $4 times and
# the link file holds $5.
startup() {
  prepare "$1" "$2"
  run_through
  [[ $status == 0 ]] || fail "exit status $status, expected 0"
  expect_mode "$3" "afterwards"
  expect_companion_ran "$4" "afterwards"
  expect_link "$5" "afterwards"
  expect_quiet "afterwards"
}

# Nothing recorded, a monitor larger than 1024x768: its mode, as mutter reports it, goes
# into the link file, nothing changes and the companion starts.
case_B2_records_the_monitors_mode() {
  local modes expected
  while read -r modes expected; do
    startup "$modes" "$A" "$expected" 1 \
      "[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=${expected%@*}x32\n"
    ((failed)) && return
    mutter_session_stop
    rm -rf -- "$root"
  done <<'TABLE'
1280x1024:1024x768:800x600 1280x1024@60.000
1600x1200@75:1024x768:800x600 1600x1200@75.000
TABLE
}

# Automatic change at the recorded 800x600: mutter switches the monitor to
# 1024x768 and the companion starts.
case_S4_switches_the_monitor_and_starts() {
  startup "800x600:1024x768:1280x1024" "$AUTO_800" 1024x768@60.000 1 "$AUTO_800"
}

# At 1024x768 after an automatic change: the recorded 800x600 comes back and
# nothing starts.
case_S3_puts_the_recorded_mode_back() {
  startup "1024x768:800x600:1280x1024" "$AUTO_800" 800x600@60.000 0 "$AUTO_800"
}

# --- The wizard on mutter's Xwayland -------------------------------------------------

# X tools on mutter's Xwayland.
x() {
  DISPLAY=$MUTTER_X_DISPLAY XAUTHORITY=$MUTTER_XAUTHORITY "$@"
}

declare -A places
load_places() {
  local name index left top width height
  while read -r name index left top width height; do
    [[ $name == window ]] || places[$name:$index]="$left $top $width $height"
  done < <("${WIZARD_PLACES:?where the controls lie}")
  [[ -n ${places[cmdSuiv:-1]:-} ]] || abort "no layout from $WIZARD_PLACES"
}

window=""
wait_window() {
  local deadline=$((SECONDS + 20))
  window=""
  until [[ -n $window ]]; do
    window=$(x xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1)
    [[ -n $window ]] && break
    kill -0 "$runner" 2>/dev/null || abort "the program ended without showing the wizard"
    ((SECONDS < deadline)) || abort "no window on show within 20 s"
    sleep 0.05
  done
}

# The window's client area on the screen: "left top width height".
geometry() {
  x xwininfo -id "$window" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x, y, w, h }'
}

# Waits up to 10 s for the window to lie whole on a W x H screen.
wait_on_screen() {
  local deadline=$((SECONDS + 10)) x y w h
  while :; do
    read -r x y w h < <(geometry)
    [[ -n $x ]] && ((x >= 0 && y >= 0 && x + w <= $1 && y + h <= $2)) && return 0
    ((SECONDS < deadline)) || abort "the window at ${w}x${h}+$x+$y is not on the $1x$2 screen"
    sleep 0.05
  done
}

# Clicks the middle of control $1 (index $2).
click() {
  local key=$1:${2:--1} left top width height x y w h
  [[ -n ${places[$key]:-} ]] || abort "no control $key in the layout"
  read -r left top width height <<<"${places[$key]}"
  read -r x y w h < <(geometry)
  [[ -n $x ]] || abort "the window is gone before a click on $1"
  x xdotool mousemove "$((x + left + width / 2))" "$((y + top + height / 2))" click 1
}

# The typical run from 800x600: the monitor switches on page 2 and keeps
# 1024x768 after VALIDER, automatic change ticked; the next run puts the
# recorded mode back, the one after switches again.
case_typical_wizard_run() {
  load_places
  prepare "800x600:1024x768:1280x1024" "$A"
  start
  wait_window
  wait_on_screen 800 600
  click cmdSuiv
  click cmdSuiv
  wait_mode 1024x768@60.000 15 || abort "page 2 did not switch the monitor: $(mutter_mode)"
  wait_on_screen 1024 768
  click Label6
  click chkAuto
  click cmdSuiv
  wait_end 30 || abort "the program did not end within 30 s of Terminer"
  [[ $status == 0 ]] || fail "exit status $status, expected 0"
  expect_mode 1024x768@60.000 "after the wizard"
  expect_companion_ran 1 "after the wizard"
  local link='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\nAutoChangeRes=OK\n'
  expect_link "$link" "after the wizard"
  expect_quiet "after the wizard"

  run_through
  [[ $status == 0 ]] || fail "the next run: exit status $status, expected 0"
  expect_mode 800x600@60.000 "the next run"
  expect_companion_ran 1 "the next run"
  run_through
  expect_mode 1024x768@60.000 "the run after"
  expect_companion_ran 2 "the run after"
  expect_link "$link" "the run after"
  expect_quiet "the run after"
}

# The program ended during the countdown: asked to by SIGTERM, it puts the
# monitor's mode back itself and ends with status 1; killed outright, its
# guardian puts the mode back through a bus connection of its own. Nothing
# starts either way.
case_ended_during_the_countdown() {
  local signal expected
  load_places
  for signal in TERM KILL; do
    prepare "800x600:1024x768:1280x1024" "$A"
    start
    wait_window
    wait_on_screen 800 600
    click cmdSuiv
    click cmdSuiv
    wait_mode 1024x768@60.000 15 || abort "page 2 did not switch the monitor: $(mutter_mode)"
    kill -s "$signal" "$(<"$root/sid")" || abort "SIG$signal: the program is not to be found"
    wait_end 10 || abort "SIG$signal: the program did not end within 10 s"
    expected=1
    [[ $signal == KILL ]] && expected=137
    [[ $status == "$expected" ]] || fail "SIG$signal: exit status $status, expected $expected"
    wait_mode 800x600@60.000 10 || fail "SIG$signal: mutter still shows $(mutter_mode)"
    expect_companion_ran 0 "SIG$signal"
    expect_link '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
      "SIG$signal"
    ((failed)) && return
    mutter_session_stop
    rm -rf -- "$root"
  done
}

# --- Running a case ---------------------------------------------------------------------

finish() {
  local rc=$?
  if [[ -n $runner ]] && kill -0 "$runner" 2>/dev/null; then
    local sid
    sid=$(cat "$root/sid" 2>/dev/null) && [[ -n $sid ]] && pkill -s "$sid" 2>/dev/null
    wait "$runner" 2>/dev/null
  fi
  mutter_session_stop
  ((failed)) && rc=1
  end_case_folder "$rc"
  exit "$rc"
}

case ${1:-} in
  run)
    name=${2:?case name}
    declare -F "case_$name" >/dev/null || abort "no case $name"
    : "${LIAISON:?the program to test}" "${LIAISON_REGISTRY:?the registry store}"
    trap finish EXIT
    "case_$name"
    ((failed)) && exit 1
    echo "PASS: $name"
    ;;
  list)
    declare -F | sed -n 's/^declare -f case_//p'
    ;;
  *)
    echo "usage: $0 run CASE | list" >&2
    exit 2
    ;;
esac
