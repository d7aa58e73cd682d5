#!/usr/bin/env bash
# The Linux program itself on a KDE Plasma desktop: each case starts its own
# KWin session (kwin.sh: the virtual backend, Xwayland, a private D-Bus
# session, the test user), copies the program into a folder of the test
# user's with a link file and a companion that records its runs, runs it as
# that user in the session and checks what a user would see afterwards. The
# oracle is KWin's own account of its outputs (kscreen-doctor -o), the link
# file's bytes and the companion's runs; the wizard's window is on KWin's
# Xwayland, driven with xdotool.
#
#   kde.sh run CASE    (root; LIAISON names the program, LIAISON_REGISTRY the
#                       store it was built with, WIZARD_PLACES
#                       liaison_wizard_places; KWIN_COPY_DIR where the copy
#                       of kwin_wayland is kept)
#   kde.sh list        the names of the cases
#
# A failed case keeps its folder (named in the report).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=kwin.sh
source "$here/kwin.sh"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"
# shellcheck source=../lib/table.sh
source "$here/../lib/table.sh"
# shellcheck source=../lib/screen.sh
source "$here/../lib/screen.sh"
# shellcheck source=../lib/controls.sh
source "$here/../lib/controls.sh"

readonly TITLE="Réglage de la résolution d'écran"
# Bound, in seconds, of a run that opens no window: well above the layer's
# own bounds.
readonly RUN_BOUND=40

root=""
dir=""
pid=""
status=""
window=""

# --- The program -------------------------------------------------------------------

# A session of `outputs` outputs at logical size $1 and scale `scale`, and a
# fresh folder of the test user's: the program, link file $2 (printf %b
# text) and a companion that records each of its runs. No registry store.
prepare() {
  local width=${1%x*} height=${1#*x}
  kwin_start "$width" "$height" "${3:-1}" "${4:-1}" || abort "cannot start the KWin session"
  new_case_folder kde "$LIAISON" liaison "$2"
  chmod 0755 "$root"
  make_companion "$dir/companion"
  chown -R "$KWIN_USER:" "$root"
  mkdir -p "$(dirname "$LIAISON_REGISTRY")"
  rm -f -- "$LIAISON_REGISTRY"
}

# Starts the program in the background as the test user in the session, from
# another folder, in a session of processes of its own (whose number it
# notes in $root/sid) that the companion it starts shares.
start() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  kwin_as_user setsid -w sh -c 'echo $$ >"$1/sid" && cd "$1/cwd" && exec "$1/app/liaison"' \
    sh "$root" >>"$root/stdout" 2>>"$root/stderr" &
  pid=$!
}

# Standard error holds text $1 ("": stays empty); the registry store stays
# unwritten.
expect_report() {
  local errors
  errors=$(<"$root/stderr")
  if [[ -z $1 ]]; then
    [[ -z $errors ]] || fail "$2: unexpected standard error: $errors"
  else
    [[ $errors == *"$1"* ]] || fail "$2: standard error lacks \"$1\": ${errors:-(empty)}"
  fi
  [[ ! -e $LIAISON_REGISTRY ]] || fail "$2: the registry store was written: $(<"$LIAISON_REGISTRY")"
}

# KWin's outputs are as they were ($1, kwin_outputs' lines).
expect_outputs() {
  local now
  now=$(kwin_outputs)
  [[ $now == "$1" ]] || fail "$2: KWin's outputs are
${now:-(none)}
expected
$1"
}

# --- Start-up cases ------------------------------------------------------------------

# The start-up cases of every platform (tests/lib/startup_cases.sh) that need
# no switch, KWin's virtual outputs offering one mode each, then those that
# only KDE shows (kde_cases.sh beside this file).
tables=("$here/../lib/startup_cases.sh" "$here/kde_cases.sh")
# shellcheck disable=SC2034 # read by table.sh
row_defaults=([mode]="" [ini]="" [after]="" [ini_after]=same [started]=no [exit]=0
  [outputs]=1 [scale]=1 [doctor]="" [stderr]="" [answer]="")

# True when the shared case `row` needs no change of mode.
without_a_switch() {
  [[ ${row[kind]} != startup || -z ${row[after]} || ${row[after]} == "${row[mode]}" ]]
}

# Runs the start-up case in `row` in a session of its own: the program runs
# once with its link file, and KWin's outputs (as they were), the
# companion's runs, the link file, the exit status and standard error are
# checked afterwards.
startup_case() {
  local link_after=${row[ini_after]} before setting
  [[ $link_after == same ]] && link_after=${row[ini]}
  prepare "${row[mode]}" "${row[ini]}" "${row[outputs]}" "${row[scale]}"
  for setting in ${row[doctor]}; do
    kwin_doctor "$setting" || abort "kscreen-doctor refused $setting"
  done
  before=$(kwin_outputs)
  [[ -n $before ]] || abort "kscreen-doctor lists no output"
  start
  if [[ -n ${row[answer]} ]]; then
    local box
    if box=$(find_window "${row[answer]}" 30 "$pid"); then
      answer_with_return "$box" || fail "the window \"${row[answer]}\" did not close on Return"
    else
      fail "no window titled \"${row[answer]}\" appeared"
    fi
  fi
  wait_end "$RUN_BOUND" "@$root/sid" || abort "the program did not end within $RUN_BOUND s"
  [[ $status == "${row[exit]}" ]] || fail "exit status $status, expected ${row[exit]}"
  expect_outputs "$before" "afterwards"
  expect_companion_ran "$([[ ${row[started]} == yes ]] && echo 1 || echo 0)" "afterwards"
  expect_link "$link_after" "afterwards"
  expect_report "${row[stderr]}" "afterwards"
}

# --- The wizard on KWin's Xwayland -------------------------------------------------

# The wizard at 800x600: its switch to 1024x768 is refused, as the output
# lists no such mode, and the wizard says so on its first page; it still
# answers, nothing changed, nothing started.
case_wizard_switch_to_a_size_the_output_lacks_shows_the_failure() {
  prepare 800x600 '[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
  local before
  before=$(kwin_outputs)
  start
  window=$(find_window "$TITLE" 20 "$pid") || abort "no window titled \"$TITLE\" on show within 20 s"
  wait_drawn "$window" 10 || abort "the wizard was not drawn within 10 s"
  click cmdSuiv
  click cmdSuiv
  local deadline=$((SECONDS + 20))
  until (($(red_pixels lblEchec) >= 20)); do
    kill -0 "$pid" 2>/dev/null || abort "the program ended: $(<"$root/stderr")"
    ((SECONDS < deadline)) || abort "no failure text on the first page within 20 s"
    sleep 0.2
  done
  expect_outputs "$before" "after the refused switch"
  expect_companion_ran 0 "after the refused switch"
  kill -0 "$pid" 2>/dev/null || fail "the program ended after the refused switch"
}

finish() {
  local rc=$?
  stop_program
  kwin_stop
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
      load_places
      "case_$name"
    else
      without_a_switch || abort "$name needs a switch, which KWin's virtual outputs cannot make"
      startup_case
    fi
    ((failed)) && exit 1
    echo "PASS: $name"
    ;;
  list)
    # The shared cases that need a switch are left out.
    declare -F | sed -n 's/^declare -f case_//p'
    while read -r name; do
      table_case "$name" "${tables[@]}" && without_a_switch && echo "$name"
    done < <(table_names "${tables[@]}")
    ;;
  *)
    echo "usage: $0 run CASE | list" >&2
    exit 2
    ;;
esac
