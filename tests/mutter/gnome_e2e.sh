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
# shellcheck source=../lib/table.sh
source "$here/../lib/table.sh"
# shellcheck source=../lib/screen.sh
source "$here/../lib/screen.sh"
# shellcheck source=../lib/controls.sh
source "$here/../lib/controls.sh"

readonly TITLE="Réglage de la résolution d'écran"
readonly A='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
# Bound, in seconds, of a run that opens no window: well above the layer's
# own bounds.
readonly RUN_BOUND=40

root=""
dir=""
pid=""
status=""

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
  new_case_folder gnome "$LIAISON" liaison "$2"
  chmod 0755 "$root"
  make_companion "$dir/companion"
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
  pid=$!
}

run_through() {
  start
  wait_end "$RUN_BOUND" "@$root/sid" || abort "the program did not end within $RUN_BOUND s"
}


expect_quiet() {
  [[ ! -s $root/stderr ]] || fail "$1: unexpected standard error: $(<"$root/stderr")"
  [[ ! -e $LIAISON_REGISTRY ]] || fail "$1: the registry store was written: $(<"$LIAISON_REGISTRY")"
}

# --- Start-up cases ------------------------------------------------------------------

# The start-up cases of every platform (tests/lib/startup_cases.sh), then
# those that only GNOME shows (gnome_cases.sh beside this file): read with
# table.sh, each is a case of this harness. A mode may name its rate
# (1600x1200@75); without one it is 60 Hz.
tables=("$here/../lib/startup_cases.sh" "$here/gnome_cases.sh")
# shellcheck disable=SC2034 # read by table.sh
row_defaults=([mode]="" [ini]="" [after]="" [ini_after]=same [started]=no [exit]=0)

# The monitor's modes for a start at mode $1 that is to end at mode $2: $1
# first (on show), then 1024x768, 800x600, 1280x1024 and $2, each once.
monitor_modes() {
  local list=$1 mode
  for mode in 1024x768 800x600 1280x1024 "$2"; do
    [[ :$list: == *:"$mode":* || :$list: == *:"$mode"@* ]] || list+=:$mode
  done
  echo "$list"
}

# Runs the start-up case in `row` in a session of its own: the program runs
# once from the monitor's mode row[mode] with its link file, and the mode
# that mutter shows, the companion's runs, the link file, the exit status,
# standard error and the registry store are checked afterwards.
startup_case() {
  local after=${row[after]:-${row[mode]}} link_after=${row[ini_after]}
  [[ $link_after == same ]] && link_after=${row[ini]}
  prepare "$(monitor_modes "${row[mode]}" "${after%@*}")" "${row[ini]}"
  [[ $after == *@* ]] || after+=@60
  run_through
  [[ $status == "${row[exit]}" ]] || fail "exit status $status, expected ${row[exit]}"
  expect_mode "$after.000" "afterwards"
  expect_companion_ran "$([[ ${row[started]} == yes ]] && echo 1 || echo 0)" "afterwards"
  expect_link "$link_after" "afterwards"
  expect_quiet "afterwards"
}

# --- The wizard on mutter's Xwayland -------------------------------------------------

window=""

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

# A fresh session and run from 800x600, through the wizard's first pages to
# the countdown of page 2, the monitor at 1024x768.
to_the_countdown() {
  prepare "800x600:1024x768:1280x1024" "$A"
  # The X tools work on mutter's Xwayland.
  export DISPLAY=$MUTTER_X_DISPLAY XAUTHORITY=$MUTTER_XAUTHORITY
  start
  window=$(find_window "$TITLE" 20 "$pid") || abort "no window titled \"$TITLE\" on show within 20 s"
  wait_on_screen 800 600
  click cmdSuiv
  click cmdSuiv
  wait_mode 1024x768@60.000 15 || abort "page 2 did not switch the monitor: $(mutter_mode)"
}

# The typical run from 800x600: the monitor switches on page 2 and keeps
# 1024x768 after VALIDER, automatic change ticked; the next run puts the
# recorded mode back, the one after switches again.
case_typical_wizard_run() {
  load_places
  to_the_countdown
  wait_on_screen 1024 768
  click Label6
  click chkAuto
  click cmdSuiv
  wait_end 30 "@$root/sid" || abort "the program did not end within 30 s of Terminer"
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
    to_the_countdown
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
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    local sid
    sid=$(cat "$root/sid" 2>/dev/null) && [[ -n $sid ]] && pkill -s "$sid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  mutter_session_stop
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
    if declare -F "case_$name" >/dev/null; then
      "case_$name"
    else
      startup_case
    fi
    ((failed)) && exit 1
    echo "PASS: $name"
    ;;
  list) choose_case list "${tables[@]}" ;;
  *)
    echo "usage: $0 run CASE | list" >&2
    exit 2
    ;;
esac
