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
readonly AUTO_800='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800x600x32\n'
# Bound, in seconds, of a run that opens no window: well above the layer's
# own bounds.
readonly RUN_BOUND=40

root=""
dir=""
pid=""
status=""
# Variables that a case hands the program (VAR=value ...).
run_env=()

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
  mutter_session_run env "${run_env[@]}" \
    setsid -w sh -c 'echo $$ >"$1/sid" && cd "$1/cwd" && exec "$1/app/liaison"' \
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

# --- Several monitors and display scaling ---------------------------------------------

# Every mode that the monitors of these cases list; "no1024" leaves 1024x768 out.
readonly SCALED_MODES=800x600:1000x750:1024x768:1280x1024:1600x1200:2048x1536
readonly SCALED_MODES_NO1024=800x600:1000x750:1280x1024:1600x1200:2048x1536

# What state text $1 (GetCurrentState as gdbus writes it) says of monitor $2:
# "MODE scale S at X,Y", with " primary" for the primary logical monitor.
monitor_in() {
  local chunk mode
  chunk=$(printf '%s' "$1" | sed "s/(('/\n/g" | grep "^$2'" | head -n 1)
  [[ $chunk =~ \(\'([^\']*)\',[^\(\)]*\{\'is-current\':\ \<true\> ]] || return 1
  mode=${BASH_REMATCH[1]}
  [[ $1 =~ \((-?[0-9]+),\ (-?[0-9]+),\ ([0-9.]+),\ (uint32\ )?[0-9]+,\ (true|false),\ \[\(\'$2\' ]] ||
    return 1
  printf '%s scale %g at %s,%s%s\n' "$mode" "${BASH_REMATCH[3]}" "${BASH_REMATCH[1]}" \
    "${BASH_REMATCH[2]}" "$([[ ${BASH_REMATCH[5]} == true ]] && echo " primary")"
}

# Both monitors as state text $1 says: "LVDS1 ...; LVDS2 ...".
layout_in() {
  echo "LVDS1 $(monitor_in "$1" LVDS1); LVDS2 $(monitor_in "$1" LVDS2)"
}

layout_now() {
  local text
  text=$(mutter_state) || abort "mutter does not answer GetCurrentState"
  layout_in "$text"
}

# The rectangle that monitor $2 takes in the layout of state text $1, as
# mutter measures it ("X Y W H"): in the logical layout mode the mode's
# size divided by the scale, to the nearest whole number; in the physical
# one the mode's size.
rect_in() {
  local about layout=1
  about=$(monitor_in "$1" "$2") || return 1
  [[ $1 =~ \'layout-mode\':\ \<uint32\ ([0-9]+)\> ]] && layout=${BASH_REMATCH[1]}
  [[ $about =~ ^([0-9]+)x([0-9]+)@[0-9.]+\ scale\ ([0-9.]+)\ at\ (-?[0-9]+),(-?[0-9]+) ]] || return 1
  awk -v w="${BASH_REMATCH[1]}" -v h="${BASH_REMATCH[2]}" -v s="${BASH_REMATCH[3]}" \
    -v x="${BASH_REMATCH[4]}" -v y="${BASH_REMATCH[5]}" -v logical=$((layout == 1)) \
    'BEGIN { if (logical) { w = int(w / s + 0.5); h = int(h / s + 0.5) }
             printf "%d %d %d %d\n", x, y, w, h }'
}

# The two monitors of state text $1 neither overlap nor lose touch.
expect_side_by_side() {
  local ax ay aw ah bx by bw bh
  read -r ax ay aw ah < <(rect_in "$1" LVDS1)
  read -r bx by bw bh < <(rect_in "$1" LVDS2)
  [[ -n $aw && -n $bw ]] || { fail "$2: the monitors are not both on"; return; }
  if ((ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah)); then
    fail "$2: the monitors overlap: $(layout_in "$1")"
  elif ((ax + aw != bx && bx + bw != ax && ay + ah != by && by + bh != ay)); then
    fail "$2: the monitors do not touch: $(layout_in "$1")"
  fi
}

# Arranges the monitors with mutter's own service: monitor $1, primary, in
# mode $2 at scale $3 and at place $4 ("X,Y"); the other in mode $5 at scale
# $6 and at place $7.
arrange() {
  local primary=$1 mode=$2 scale=$3 at=$4 other_mode=$5 other_scale=$6 other_at=$7 other serial
  other=$([[ $primary == LVDS1 ]] && echo LVDS2 || echo LVDS1)
  [[ $scale == *.* ]] || scale+=.0
  [[ $other_scale == *.* ]] || other_scale+=.0
  serial=$(mutter_state | sed -n 's/^(uint32 \([0-9]*\),.*/\1/p')
  mutter_session_run gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig \
    --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig "$serial" 1 \
    "[(${at%,*}, ${at#*,}, $scale, 0, true, [('$primary', '$mode@60.000', @a{sv} {})]),
      (${other_at%,*}, ${other_at#*,}, $other_scale, 0, false, [('$other', '$other_mode@60.000', @a{sv} {})])]" \
    "@a{sv} {}" >/dev/null || abort "mutter refused the arrangement"
  wait_until 10 _primary_shows "$primary" "$mode@60.000 scale $(printf '%g' "$scale") at $at primary" ||
    abort "mutter does not show the arrangement: $(layout_now)"
}

_primary_shows() {
  local text
  text=$(mutter_state) && [[ $(monitor_in "$text" "$1") == "$2" ]]
}

# A companion that also keeps, as it starts, mutter's account of the
# monitors (GetCurrentState) and what X clients of mutter's Xwayland see.
make_monitor_companion() {
  cat >"$dir/companion" <<'COMPANION'
#!/bin/sh
gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
  --object-path /org/gnome/Mutter/DisplayConfig \
  --method org.gnome.Mutter.DisplayConfig.GetCurrentState >"${0%/*}/state-at-start.txt" 2>&1
xrandr --current >"${0%/*}/xrandr-at-start.txt" 2>&1
printf '%s\n' "$0" >>"${0%/*}/companion.ran"
COMPANION
  chmod +x "$dir/companion"
}

# A session of two monitors in mutter's layout mode $1 (logical or
# physical) listing modes $2, and a fresh folder of the test user's with the
# program, link file $3 and a companion that keeps what it saw; the record
# of replaced scales goes to $root/state.
prepare_two_monitors() {
  MUTTER_SESSION_LAYOUT=$1 mutter_session_start "$2" 2 || abort "cannot start the mutter session"
  [[ $(mutter_state) == *"'layout-mode': <uint32 $([[ $1 == logical ]] && echo 1 || echo 2)>"* ]] ||
    abort "mutter is not in the $1 layout mode"
  new_case_folder gnome "$LIAISON" liaison "$3"
  chmod 0755 "$root"
  make_monitor_companion
  mkdir -p "$root/state"
  chown -R "$MUTTER_USER:" "$root"
  mkdir -p "$(dirname "$LIAISON_REGISTRY")"
  rm -f -- "$LIAISON_REGISTRY"
  run_env=(XDG_STATE_HOME="$root/state")
}

# The primary monitor's size as the companion found it at its start, from
# mutter's account ("WxH") and from Xwayland's output at the same place.
seen_at_start() {
  local text rect x y w h
  text=$(<"$dir/state-at-start.txt") || return 1
  for connector in LVDS1 LVDS2; do
    [[ $(monitor_in "$text" "$connector") == *primary ]] && rect=$(rect_in "$text" "$connector")
  done
  read -r x y w h <<<"$rect"
  local xwayland
  xwayland=$(sed -n "s/^XWAYLAND[0-9]* connected \(primary \)\?\([0-9]*x[0-9]*\)+$x+$y .*/\2/p" \
    "$dir/xrandr-at-start.txt")
  echo "mutter ${w}x${h}, Xwayland ${xwayland:-none}"
}

# Rows "LAYOUT|PRIMARY|SIDE|SCALE|MODE|LIST|SWITCHED|OTHER": in mutter's
# LAYOUT mode, monitor PRIMARY, the primary one, shows MODE at SCALE
# (800x600 logical) on the SIDE (left, right, above or below) of the other
# monitor, which shows OTHER ("MODE SCALE"); the monitors list every mode,
# or all but 1024x768 (LIST no1024). The automatic switch gives the
# companion 1024x768 logical pixels on the primary monitor, in the mode and
# scale SWITCHED, and moves the other monitor along when it stands on the
# right or below, keeping its mode and scale; the next run (the switch
# back) puts both monitors back as they were. A scale other than 1 is kept
# in the record of replaced scales until the switch back, for the primary
# monitor alone.
case_two_monitors_switch_and_back() {
  local layout primary side scale mode list switched other_shows
  while IFS='|' read -r layout primary side scale mode list switched other_shows; do
    local other at other_at other_after_at row modes ow oh
    other=$([[ $primary == LVDS1 ]] && echo LVDS2 || echo LVDS1)
    # The other monitor's size in the layout.
    read -r ow oh < <(awk -v m="${other_shows% *}" -v s="${other_shows#* }" \
      -v logical="$([[ $layout == logical ]] && echo 1 || echo 0)" \
      'BEGIN { split(m, a, "x"); w = a[1]; h = a[2]
               if (logical) { w = int(w / s + 0.5); h = int(h / s + 0.5) }
               print w, h }')
    case $side in
      left) at=0,0 other_at=800,0 other_after_at=1024,0 ;;
      right) at=$ow,0 other_at=0,0 other_after_at=0,0 ;;
      above) at=0,0 other_at=0,600 other_after_at=0,768 ;;
      below) at=0,$oh other_at=0,0 other_after_at=0,0 ;;
    esac
    row="$layout, $primary ($side) at scale $scale in $mode, the other in $other_shows"
    modes=$SCALED_MODES
    [[ $list == no1024 ]] && modes=$SCALED_MODES_NO1024
    prepare_two_monitors "$layout" "$modes" "$AUTO_800"
    arrange "$primary" "$mode" "$scale" "$at" "${other_shows% *}" "${other_shows#* }" "$other_at"
    local before record=$root/state/liaison/outputs
    before=$(layout_now)
    expect_side_by_side "$(mutter_state)" "$row, before"

    run_through
    [[ $status == 0 ]] || fail "$row: exit status $status, expected 0"
    expect_companion_ran 1 "$row"
    local seen
    seen=$(seen_at_start)
    [[ $seen == "mutter 1024x768, Xwayland 1024x768" ]] ||
      fail "$row: the companion started on $seen"
    local switched_layout other_after
    switched_layout="$primary ${switched% *}@60.000 scale ${switched#* } at $at primary"
    other_after="$other ${other_shows% *}@60.000 scale ${other_shows#* } at $other_after_at"
    if [[ $primary == LVDS1 ]]; then
      [[ $(layout_now) == "$switched_layout; $other_after" ]] ||
        fail "$row: switched to \"$(layout_now)\", expected \"$switched_layout; $other_after\""
    else
      [[ $(layout_now) == "$other_after; $switched_layout" ]] ||
        fail "$row: switched to \"$(layout_now)\", expected \"$other_after; $switched_layout\""
    fi
    expect_side_by_side "$(mutter_state)" "$row, switched"
    if [[ $scale == 1 ]]; then
      [[ ! -s $record ]] || fail "$row: a scale 1 was remembered: $(<"$record")"
    else
      grep -q " $primary\$" "$record" 2>/dev/null ||
        fail "$row: the primary monitor's scale was not remembered"
      ! grep -q " $other\$" "$record" 2>/dev/null ||
        fail "$row: the other monitor's scale was remembered"
    fi

    run_through
    [[ $status == 0 ]] || fail "$row, back: exit status $status, expected 0"
    expect_companion_ran 1 "$row, back"
    [[ $(layout_now) == "$before" ]] ||
      fail "$row, back: the monitors are \"$(layout_now)\", expected \"$before\""
    ! grep -q " $primary\$" "$record" 2>/dev/null ||
      fail "$row, back: the replaced scale is still remembered"
    expect_link "$AUTO_800" "$row"
    expect_quiet "$row"
    ((failed)) && return
    mutter_session_stop
    rm -rf -- "$root"
  done <<'TABLE'
logical|LVDS1|left|1|800x600|all|1024x768 1|1280x1024 1
logical|LVDS2|right|1|800x600|all|1024x768 1|1600x1200 2
logical|LVDS1|below|1|800x600|all|1024x768 1|1280x1024 1
logical|LVDS1|left|2|1600x1200|all|1024x768 1|1600x1200 2
logical|LVDS2|right|2|1600x1200|all|1024x768 1|1280x1024 1
logical|LVDS2|above|2|1600x1200|all|1024x768 1|1280x1024 1
logical|LVDS1|right|1.25|1000x750|all|1024x768 1|1280x1024 1
logical|LVDS2|left|1.25|1000x750|all|1024x768 1|1600x1200 2
logical|LVDS1|left|2|1600x1200|no1024|2048x1536 2|1280x1024 1
logical|LVDS2|right|2|1600x1200|no1024|2048x1536 2|1280x1024 1
physical|LVDS1|left|1|800x600|all|1024x768 1|1600x1200 2
physical|LVDS2|right|1|800x600|all|1024x768 1|1600x1200 2
TABLE
}

# The record of replaced scales damaged, cut short, gone, or a folder in
# the file's place after a switch from 1600x1200 at scale 2: the switch back
# restores the size, 800x600, at scale 1, says nothing and ends with 0; the
# other monitor comes back beside it.
case_damaged_scale_record_restores_at_scale_1() {
  local damage record
  while read -r damage; do
    prepare_two_monitors logical "$SCALED_MODES" "$AUTO_800"
    arrange LVDS1 1600x1200 2 0,0 1280x1024 1 800,0
    record=$root/state/liaison/outputs
    run_through
    [[ $(layout_now) == "LVDS1 1024x768@60.000 scale 1 at 0,0 primary; LVDS2 1280x1024@60.000 scale 1 at 1024,0" ]] ||
      abort "$damage: switched to \"$(layout_now)\""
    [[ -s $record ]] || abort "$damage: no record of the replaced scale"
    case $damage in
      damaged) printf 'liaison output scales 1\n1600 1200 two LVDS1\n' >"$record" ;;
      cut-short) truncate -s -3 "$record" ;;
      removed) rm -- "$record" ;;
      folder) rm -- "$record" && mkdir "$record" && chown "$MUTTER_USER:" "$record" ;;
    esac
    run_through
    [[ $status == 0 ]] || fail "$damage: exit status $status, expected 0"
    [[ $(layout_now) == "LVDS1 800x600@60.000 scale 1 at 0,0 primary; LVDS2 1280x1024@60.000 scale 1 at 800,0" ]] ||
      fail "$damage: the switch back gave \"$(layout_now)\""
    expect_companion_ran 1 "$damage: back"
    expect_link "$AUTO_800" "$damage: back"
    expect_quiet "$damage: back"
    ((failed)) && return
    mutter_session_stop
    rm -rf -- "$root"
  done <<'TABLE'
damaged
cut-short
removed
folder
TABLE
}

# Rows "LAYOUT|SCALE|MODE|RECORDED": in mutter's LAYOUT mode the primary
# monitor shows MODE at SCALE, beside another; with nothing recorded, the
# program records the display's logical size RECORDED (mutter's rounding to
# the nearest), or nothing for exactly 1024x768 ("-"), changes nothing and
# starts the companion.
case_display_records_its_logical_size() {
  local layout scale mode recorded
  while IFS='|' read -r layout scale mode recorded; do
    local row="$layout, $mode at scale $scale" before ow
    prepare_two_monitors "$layout" "$SCALED_MODES" "$A"
    ow=$(awk -v m="${mode%x*}" -v s="$scale" -v logical="$([[ $layout == logical ]] && echo 1 || echo 0)" \
      'BEGIN { print logical ? int(m / s + 0.5) : m }')
    arrange LVDS1 "$mode" "$scale" 0,0 1280x1024 1 "$ow,0"
    before=$(layout_now)
    run_through
    [[ $status == 0 ]] || fail "$row: exit status $status, expected 0"
    expect_companion_ran 1 "$row"
    [[ $(layout_now) == "$before" ]] || fail "$row: the monitors changed: $(layout_now)"
    if [[ $recorded == - ]]; then
      expect_link "$A" "$row"
    else
      expect_link "${A}RES_ORIGINE=${recorded}x32\n" "$row"
    fi
    expect_quiet "$row"
    ((failed)) && return
    mutter_session_stop
    rm -rf -- "$root"
  done <<'TABLE'
logical|1.25|1600x1200|1280x960
logical|1.4981273412704468|1600x1200|1068x801
physical|2|1600x1200|1600x1200
logical|2|2048x1536|-
TABLE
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
