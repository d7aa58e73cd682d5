# shellcheck shell=bash
# Helpers shared by the shell harnesses that run programs on the test X
# server (tests/e2e, tests/wine, tests/wizard). Source it; it defines
# functions only, those of wait.sh (next to it) included.

# shellcheck source=wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

# Writes the printf %b text $2 to file $1, or removes the file for "none".
put() {
  if [[ $2 == none ]]; then
    rm -f -- "$1"
  else
    printf '%b' "$2" >"$1"
  fi
}

# The mode the X server shows now, as WxH.
current_mode() {
  xrandr --current 2>/dev/null | sed -n 's/.* current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'
}

# True when window $1 is no longer on show (or no longer exists).
window_gone() {
  ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Answers a message box of the Linux program, window $1, as a user does: once
# it is drawn, the input focus on it, a press of Return; true when it is gone
# within 4 s. A press that leaves the box on show that long is made again, as
# a user would, at most three in all: under the sanitizers about one run in
# seven lost its one press and left the box open (the cause is not found yet;
# a press taken late would have closed the box well within those 4 s).
answer_with_return() {
  local id=$1 press
  wait_drawn "$id" 10 || return 1
  for press in 1 2 3; do
    window_gone "$id" && return 0
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 ||
      xdotool windowfocus --sync "$id" >/dev/null 2>&1 || return 1
    xdotool key --clearmodifiers Return >/dev/null 2>&1
    wait_until 4 window_gone "$id" && return 0
  done
  return 1
}

_mode_is() {
  [[ $(current_mode) == "$1" ]]
}

# Waits up to $2 seconds for the mode $1.
wait_for_mode() {
  wait_until "$2" _mode_is "$1"
}

# A fingerprint of what window $1 shows now, or of its area $2 (WxH+X+Y in
# the window's pixels); empty when it cannot be read.
window_picture() {
  local -a crop=()
  [[ -n ${2:-} ]] && crop=(-crop "$2")
  local bytes
  bytes=$(import -window "$1" "${crop[@]}" -depth 8 rgb:- 2>/dev/null | md5sum) || return 0
  # (the fingerprint of nothing at all is no picture)
  [[ ${bytes%% *} == d41d8cd98f00b204e9800998ecf8427e ]] || echo "${bytes%% *}"
}

_picture_differs() {
  local now
  now=$(window_picture "$1" "${3:-}")
  [[ -n $now && $now != "$2" ]]
}

# wait_picture_change ID OLD SECONDS [AREA]: waits until window ID (or its
# area) shows something else than the fingerprint OLD (from window_picture).
wait_picture_change() {
  wait_until "$3" _picture_differs "$1" "$2" "${4:-}"
}

_area_differs() {
  [[ $(area_sum "$1") != "$2" ]]
}

# wait_area_change NAME OLD SECONDS: waits until the area of control NAME
# (the harness's area_sum) shows something else than the checksum OLD.
wait_area_change() {
  wait_until "$3" _area_differs "$1" "$2"
}

_picture_steady() {
  local now
  now=$(window_picture "$1" "${2:-}")
  [[ -n $now && $now == "${_steady_last:-}" ]] && return 0
  _steady_last=$now
  return 1
}

# wait_drawn ID SECONDS [AREA]: waits until window ID (or its area) is drawn:
# two looks in a row give the same picture.
wait_drawn() {
  _steady_last=""
  wait_until "$2" _picture_steady "$1" "${3:-}"
}

# find_window TITLE SECONDS [PID]: waits up to SECONDS for a visible window
# titled exactly TITLE and prints its id; gives up early when process PID
# has ended without it.
find_window() {
  local title=$1 deadline=$((SECONDS + $2)) pid=${3:-} id pattern
  # The title as an extended regular expression matching it alone.
  pattern="^$(printf '%s' "$title" | sed 's/[][\.*^$?+(){}|/]/\\&/g')\$"
  while ((SECONDS <= deadline)); do
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    [[ -z $pid ]] || kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# The program's window ($pid's, on show) in `window`, titled $TITLE: waits up
# to $1 seconds (default 30) for it; aborts when the program ends first.
wait_window() {
  local bound=${1:-30} deadline name
  deadline=$((SECONDS + bound))
  window=""
  while [[ -z $window ]]; do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [[ -n $window ]] && break
    kill -0 "$pid" 2>/dev/null || abort "the program ended without showing the wizard"
    ((SECONDS < deadline)) || abort "no window on show within $bound s"
    sleep 0.05
  done
  name=$(xdotool getwindowname "$window")
  [[ $name == "$TITLE" ]] || abort "the window is titled \"$name\", expected \"$TITLE\""
}

# True while the window is on the screen.
showing() {
  xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# The window's client area on the screen: "left top width height".
geometry() {
  xwininfo -id "$window" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF }
    END { print x, y, w, h }'
}

# The program centres its window, and a compositor may place it again after
# it shows: waits up to 10 s for `window` to stand in the middle of a W x H
# screen, where clicks by its controls' places land.
wait_centred() {
  local deadline=$((SECONDS + 10)) x y w h
  while :; do
    read -r x y w h < <(geometry)
    [[ -n $x ]] && (((2 * x + w - $1) ** 2 <= 4 && (2 * y + h - $2) ** 2 <= 4)) && return 0
    ((SECONDS < deadline)) || abort "the window at ${w}x${h}+$x+$y is not in the middle of $1x$2"
    sleep 0.05
  done
}
