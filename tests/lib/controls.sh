# shellcheck shell=bash
# The wizard's controls on the screen, for the harnesses that drive the
# Linux program's window with xdotool (tests/wizard, tests/wayland,
# tests/mutter). Source it after screen.sh (geometry) and case.sh
# (load_places); it defines functions only. They work on the window `window`.

# Sets left, top, width and height (the caller's locals) to the place of
# control $1 (index $2, default -1) in the client area.
place() {
  local key=$1:${2:--1}
  [[ -n ${places[$key]:-} ]] || abort "no control $key in the layout"
  read -r left top width height <<<"${places[$key]}"
}

# Clicks the middle of control $1 (index $2), or, with a third argument
# "edge", a point just inside the control's left edge, half-way down.
click() {
  local left top width height x y w h px py
  place "$1" "${2:--1}"
  read -r x y w h < <(geometry)
  [[ -n $x ]] || abort "the window is gone before a click on $1"
  if [[ ${3:-} == edge ]]; then
    px=$((x + left + 5))
  else
    px=$((x + left + width / 2))
  fi
  py=$((y + top + height / 2))
  # (No --sync: it waits for a motion, which never comes when the pointer
  # is there already. The server handles the move before the click, and the
  # program handles its input in order: a later click or key reaches the page
  # that this click brought up.)
  xdotool mousemove "$px" "$py" click 1
}

# How many pixels of control $1's area (index $2) show pure red text on the
# window now (anti-aliased edges aside).
red_pixels() {
  local left top width height
  place "$1" "${2:--1}"
  # Lines of ImageMagick's pixel text: "X,Y: (RED,GREEN,BLUE) #RRGGBB ...".
  import -window "$window" -depth 8 txt:- 2>/dev/null | awk -F'[,:() ]+' \
    -v l="$left" -v t="$top" -v r="$((left + width))" -v b="$((top + height))" '
    NR > 1 && $1 >= l && $1 < r && $2 >= t && $2 < b && $3 >= 200 && $4 <= 90 && $5 <= 90 { n++ }
    END { print n + 0 }'
}
