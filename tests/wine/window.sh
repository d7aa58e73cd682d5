#!/usr/bin/env bash
# The wizard window of the Windows program, liaison.exe, under wine in the
# wine tests' session (wine.sh setup): the keyboard on the countdown's page,
# the window at 96, 120, 144 and 192 dots per inch and after a move to a
# monitor of another scale, and its texts under a
# non-Latin code page. The checks look from outside (the mode that xrandr
# reports, the window's place and pixels, the exit status, the companion's
# runs) and through window_texts.exe, which reads the window's texts and
# sizes back from the window system.
#
#   window.sh CASE    runs one case (the functions case_* below)
#   window.sh list    the names of the cases
#
# Environment: that of wine.sh, and WINDOW_TEXTS (window_texts.exe) and
# WIZARD_PLACES (liaison_wizard_places: where the controls lie). Screenshots
# go to WINE_STATE and are named in the output. A failed case keeps its
# folder (named in the report); WINE_KEEP=1 keeps every case's folder.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=wine.sh
source "$here/wine.sh"
# shellcheck source=../lib/keys.sh
source "$here/../lib/keys.sh"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"

readonly A='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
root=""
dir=""
pid=""
window=""
dpi=96
dpi_set=0  # the case changed the prefix's dots per inch

# --- Where the controls lie -------------------------------------------------------
# The wizard's layout (load_places, tests/lib/case.sh) is in pixels at 96
# dots per inch.

# Sets left, top, width and height (the caller's locals) to the place of
# control $1 (index $2, default -1) on the window at $dpi.
place() {
  local key=$1:${2:--1} l t w h
  [[ -n ${places[$key]:-} ]] || abort "no control $key in the layout"
  read -r l t w h <<<"${places[$key]}"
  left=$((l * dpi / 96)) top=$((t * dpi / 96)) width=$((w * dpi / 96)) height=$((h * dpi / 96))
}

# The client area at $dpi, for wine.sh's wizard_origin: 5295 x 4380 twips.
scale_client() {
  client_width=$(((5295 * dpi + 720) / 1440))
  client_height=$(((4380 * dpi + 720) / 1440))
}

# Clicks the middle of control $1 (index $2), or with "edge" as $3 a point
# just inside its left edge, half-way down.
click() {
  local left top width height x
  place "$1" "${2:--1}"
  x=$((left + width / 2))
  [[ ${3:-} == edge ]] && x=$((left + 5 * dpi / 96))
  click_at "$window" "$x" $((top + height / 2)) || abort "the window is gone before a click on $1"
}

# Presses the mouse button just inside control $1's left edge and lets it go
# outside the control, on the window: no click, but a control that takes
# the focus has it. Never aborts (a key may be held meanwhile).
press_and_leave() {
  local left top width height
  place "$1" -1
  wizard_origin "$window" || return 1
  xdotool mousemove $((CX + left + 5 * dpi / 96)) $((CY + top + height / 2)) mousedown 1 \
    mousemove $((CX + left / 2)) $((CY + top + height / 2)) mouseup 1
}

# Keys typed on the keyboard; the window has it since a click.
keys() {
  xdotool key --delay 80 "$@"
}

# The window keeps the keyboard that a click gave it.
hold_focus() { :; }

# A checksum of the pixels of control $1's area on the window now.
area_sum() {
  local left top width height
  place "$1" -1
  wizard_origin "$window" || return 1
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window "$window" -crop "${width}x${height}+$((CX - X + left))+$((CY - Y + top))" \
    -depth 8 rgb:- 2>/dev/null | md5sum
}

# The window lies centred on a 1024x768 screen, within a pixel; its place
# stays in X, Y, WIDTH and HEIGHT.
centred_on_1024x768() {
  local SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ((2 * X + WIDTH >= 1022 && 2 * X + WIDTH <= 1026 && 2 * Y + HEIGHT >= 766 &&
    2 * Y + HEIGHT <= 770))
}

# --- The program ----------------------------------------------------------------------

# A fresh folder with the program, the link file $A and the companion.
prepare() {
  new_case_folder wine-window "$LIAISON_EXE" liaison.exe "$A"
  cp -- "$COMPANION_EXE" "$dir/companion.exe"
  # No machine values from an earlier case of the session: PasAff=OK would
  # keep the wizard away on a display large enough but only just.
  set_registry none && set_registry none /reg:64 || abort "cannot empty wine's registry key"
}

# Sets the start mode $1 and makes sure that wine's programs see it too: a
# program that starts while wine still holds the former size places its
# window for that size, partly off the screen. Wine's desktop can miss a
# change made from outside (it keeps the size before): then the mode goes
# to another size and back, a change that it does see, until it agrees,
# within 20 s (times $slow).
start_mode() {
  local other=1024x768 seen deadline=$((SECONDS + 20 * slow))
  [[ $1 == "$other" ]] && other=800x600
  while :; do
    set_mode "$1" || abort "cannot set the start mode $1"
    "$WINE" "$WINDOW_TEXTS" --screen "$(windows_path "$root/screen")" </dev/null >/dev/null 2>&1
    seen=$(sed -n 's/^screen\t//p' "$root/screen" 2>/dev/null)
    [[ $seen == "${1/x/ }" ]] && return 0
    ((SECONDS < deadline)) || abort "wine still sees the screen as $seen, not $1"
    set_mode "$other" || abort "cannot set the mode $other"
  done
}

# Starts the program in the background, with the environment assignments
# $@ for wine (a locale), and waits for its wizard window: its id in
# $window. The run is bounded: two countdowns and then some.
start() {
  (cd "$root/cwd" && exec env "$@" timeout -k 2 $((100 * slow)) "$WINE" "$dir/liaison.exe") \
    >>"$root/stdout" 2>>"$root/stderr" &
  pid=$!
  window=$(find_window "$wizard_title" $((20 * slow)) "$pid") ||
    abort "no window titled \"$wizard_title\" appeared"
}

# The program ends by itself within 15 s (times $slow), with status 0, and
# so do the programs it started.
expect_end() {
  wait_end $((15 * slow)) || abort "$1: the program did not end within $((15 * slow)) s"
  [[ $status == 0 ]] || fail "$1: exit status $status, expected 0"
  wait_for_quiet "${root##*/}" || fail "$1: programs of the case still run"
}

# Reads the window back with window_texts.exe (environment $@ for wine)
# into $root/texts.
read_window() {
  env "$@" "$WINE" "$WINDOW_TEXTS" "$(windows_path "$root/texts")" </dev/null >/dev/null 2>&1 ||
    abort "window_texts.exe did not find the wizard"
}

# Reads the window back as read_window does, for a window at $1 dots per
# inch where the system has others (after a move to another monitor).
read_window_at() {
  "$WINE" "$WINDOW_TEXTS" "$(windows_path "$root/texts")" "$1" </dev/null >/dev/null 2>&1 ||
    abort "window_texts.exe did not find the wizard"
}

# The item $1 of the window's reading.
item() {
  sed -n "s/^$1\t//p" "$root/texts"
}

expect_mode() {
  [[ $(current_mode) == "$1" ]] || fail "$2: the mode is $(current_mode), expected $1"
}

# Page 0's choice to quit, by clicks: the program ends, nothing starts.
quit_from_page0() {
  click optnChoix 2 edge
  click cmdSuiv
  expect_end "$1"
  [[ ! -e $dir/companion.ran ]] || fail "$1: the companion ran"
}

# The countdown was not confirmed: the saved mode comes back by itself about
# 25 s after page 2 switched ($1, in SECONDS), and the program goes on. The
# wait bounds the moment of the expiry well beyond it.
expect_countdown_runs_out() {
  local switched=$1 what=$2 waited
  wait_for_mode 800x600 40 || abort "$what: the countdown was confirmed (mode $(current_mode))"
  waited=$((SECONDS - switched))
  ((waited >= 20)) || fail "$what: the mode came back after ${waited}s, expected about 25 s"
  kill -0 "$pid" 2>/dev/null || abort "$what: the program ended"
}

# --- The cases ----------------------------------------------------------------------------

# Keys cannot confirm a mode that the user has not seen (tests/lib/keys.sh).
# A click gives the window the keyboard (wine runs without a window manager).
case_keys_confirm_only_a_press_made_on_VALIDER() {
  prepare
  start_mode 800x600
  start
  drive_keys_on_the_countdown
  click cmdSuiv
  expect_end "Terminer after Tab and Space"
  expect_mode 1024x768 "after the wizard"
  [[ $(cat "$dir/companion.ran" 2>/dev/null) == "$(windows_path "$dir/companion.exe") show=2" ]] ||
    fail "the companion did not run once after the wizard: $(cat "$dir/companion.ran" 2>&1)"
}

# Sets the system's dots per inch of wine's prefix; 96 is the default, to
# which the case's end puts it back.
set_dpi() {
  dpi_set=1
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
    </dev/null >/dev/null 2>&1
}

# The window reads the same at 96, 120 and 144 dots per inch: its client
# area scales with them; at each of them every text fits its control whole,
# wrapped at words in the control's own font (wine's stand-in for Arial),
# and no text wraps into more lines than at 96; a control that does not have
# the layout's size is a label grown to hold its text, no larger than the
# text needs and covering no other control. The window is centred with its
# scaled size after the switch to 1024x768, where clicks at the scaled
# places of the controls confirm the new mode. Screenshots of pages 0 and 1
# at each resolution go to the session's folder.
case_reads_the_same_at_96_120_144_dpi() {
  local got_w got_h lines base_lines="" cuts covers grown oversized shot X Y WIDTH HEIGHT
  # shellcheck disable=SC2034 # set by getwindowgeometry --shell
  local X Y WIDTH HEIGHT SCREEN WINDOW
  for dpi in 96 120 144; do
    set_dpi "$dpi" || abort "cannot set $dpi dots per inch"
    scale_client
    prepare
    start_mode 800x600
    start
    read_window
    [[ $(item dpi) == "$dpi" ]] || abort "$dpi dpi: the system reports $(item dpi) dots per inch"
    read -r got_w got_h <<<"$(item client)"
    ((got_w >= client_width - 1 && got_w <= client_width + 1 && got_h >= client_height - 1 &&
      got_h <= client_height + 1)) ||
      fail "$dpi dpi: the client area is ${got_w}x$got_h, expected ${client_width}x$client_height"
    cuts=$(item cut)
    [[ -z $cuts ]] ||
      fail "$dpi dpi: texts cut short (row, class, text, room needed, room there):"$'\n'"$cuts"
    covers=$(item covers)
    [[ -z $covers ]] ||
      fail "$dpi dpi: controls cover others that the layout keeps apart (row, other):"$'\n'"$covers"
    grown=$(item grown)
    if [[ -n $grown ]]; then
      echo "$dpi dpi: grown to hold their texts (row, class, size, layout's size, room needed):"
      echo "$grown"
      oversized=$(awk -F '\t' '{
          split($3, v, " "); w = v[1]; h = v[2]; tw = v[3]; th = v[4]; nw = v[5]; nh = v[6]
          if ($2 != "Static" || w < tw || h < th || w > (nw > tw ? nw : tw) ||
              h > (nh > th ? nh : th)) print
        }' <<<"$grown")
      [[ -z $oversized ]] ||
        fail "$dpi dpi: controls off the layout's size beyond what their texts need:"$'\n'"$oversized"
    fi
    lines=$(item lines | LC_ALL=C sort)
    if ((dpi == 96)); then
      base_lines=$lines
    else
      local more
      more=$(awk -F '\t' 'NR == FNR { at96[$1] = $2; next } !($1 in at96) || $2 > at96[$1]' \
        <(echo "$base_lines") <(echo "$lines"))
      [[ -z $more ]] || fail "$dpi dpi: texts take more lines than at 96 (row, lines):"$'\n'"$more"
    fi
    shot=$state/wizard-windows-${dpi}dpi.png
    import -window "$window" "$shot" 2>/dev/null && echo "$dpi dpi: page 0 in $shot"

    # Page 1, once it is drawn, for the log too.
    local page0
    page0=$(area_sum Label4)
    click cmdSuiv
    wait_area_change Label4 "$page0" 3
    shot=$state/wizard-windows-${dpi}dpi-page1.png
    import -window "$window" "$shot" 2>/dev/null && echo "$dpi dpi: page 1 in $shot"
    click cmdSuiv
    wait_for_mode 1024x768 10 || abort "$dpi dpi: page 2 did not switch to 1024x768"
    wait_until 3 centred_on_1024x768 ||
      fail "$dpi dpi: the window (${WIDTH}x$HEIGHT+$X+$Y) is not centred on 1024x768"
    click cmdValider
    click cmdSuiv
    expect_end "$dpi dpi, Terminer"
    expect_mode 1024x768 "$dpi dpi, after the wizard"
    [[ -e $dir/companion.ran ]] || fail "$dpi dpi: the companion did not run after the wizard"
    [[ -n ${WINE_KEEP:-} ]] || rm -rf -- "$root"
  done
}

# The place of control NAME:INDEX ($1) in pixels of the wizard's client area,
# as the window system holds it ("left top width height"; read_window first).
placed() {
  sed -n "s/^place\t$1\t//p" "$root/texts"
}

# The separator line above the buttons (Picture1) in the window's picture,
# down the middle of its width, from $1 rows above it to $1 rows below it:
# "DARK DIFFERENT" rows of the line itself, darker than the window's face
# just above it (by more than a shade) and other than that face. Its place
# comes from the window system (read_window first).
separator_rows() {
  local margin=$1 l t w h x y
  # shellcheck disable=SC2034 # set by getwindowgeometry --shell
  local X Y WIDTH HEIGHT SCREEN WINDOW
  read -r l t w h <<<"$(placed Picture1:-1)"
  [[ -n $h ]] || return 1
  wizard_origin "$window" || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")" || return 1
  x=$((CX - X + l + w / 2)) y=$((CY - Y + t - margin))
  import -window "$window" -crop "1x$((h + 2 * margin))+$x+$y" -depth 8 rgb:- 2>/dev/null |
    od -An -tu1 -v -w3 |
    awk -v margin="$margin" -v h="$h" '
      NR == 1 { face = $1 + $2 + $3; face_rgb = $0 }
      NR > margin && NR <= margin + h {
        if ($1 + $2 + $3 < face - 45) dark++
        if ($0 != face_rgb) other++
      }
      END { print dark + 0, other + 0 }'
}

# The wizard at 96, 144 and 192 dots per inch: the separator line above the
# buttons shows, its edge as thick as the dots per inch make it (at least a
# dark row at 96, two at 192, and as many rows other than the window's face
# as two for each 96); the buttons take the layout's height at each (taller
# at 192 than at 96), and every text fits its control whole. The display is
# 1024x1024 (large enough but only just: the wizard shows), where the window
# has room at 192 dots per inch. A screenshot of page 0 at 192 dots per
# inch goes to the session's folder.
case_separator_and_buttons_scale_at_96_144_192_dpi() {
  local height got_w got_h dark other cuts h96=0 h192=0 left top width
  for dpi in 96 144 192; do
    set_dpi "$dpi" || abort "cannot set $dpi dots per inch"
    scale_client
    prepare
    start_mode 1024x1024
    start
    wait_drawn "$window" 10 || abort "$dpi dpi: the window is not drawn"
    read_window
    [[ $(item dpi) == "$dpi" ]] || abort "$dpi dpi: the system reports $(item dpi) dots per inch"
    read -r got_w got_h <<<"$(item client)"
    ((got_w >= client_width - 1 && got_w <= client_width + 1 && got_h >= client_height - 1 &&
      got_h <= client_height + 1)) ||
      fail "$dpi dpi: the client area is ${got_w}x$got_h, expected ${client_width}x$client_height"
    for button in cmdPrec:-1 cmdSuiv:-1; do
      read -r left top width height <<<"$(placed "$button")"
      # 375 twips, to the nearest pixel
      ((height >= (375 * dpi + 720) / 1440 - 1 && height <= (375 * dpi + 720) / 1440 + 1)) ||
        fail "$dpi dpi: $button is ${height:-no} pixels high, expected $(((375 * dpi + 720) / 1440))"
    done
    ((dpi == 96)) && h96=$height
    ((dpi == 192)) && h192=$height
    cuts=$(item cut)
    [[ -z $cuts ]] || fail "$dpi dpi: texts cut short:"$'\n'"$cuts"
    read -r dark other <<<"$(separator_rows $((3 * dpi / 96)))"
    echo "$dpi dpi: the separator is $(placed Picture1:-1 | cut -d' ' -f4) pixels high;" \
      "${dark:-?} rows darker than the face, ${other:-?} other than it; buttons $height pixels high"
    ((${dark:-0} >= dpi / 96)) ||
      fail "$dpi dpi: the separator line has ${dark:-no} dark rows, expected at least $((dpi / 96))"
    ((${other:-0} >= 2 * dpi / 96)) ||
      fail "$dpi dpi: the separator line has ${other:-no} rows other than the face, expected at least $((2 * dpi / 96))"
    if ((dpi == 192)); then
      import -window "$window" "$state/wizard-windows-192dpi.png" 2>/dev/null &&
        echo "$dpi dpi: page 0 in $state/wizard-windows-192dpi.png"
    fi
    quit_from_page0 "$dpi dpi, quit"
    [[ -n ${WINE_KEEP:-} ]] || rm -rf -- "$root"
  done
  ((h192 > h96)) || fail "the buttons are $h192 pixels high at 192 dots per inch, $h96 at 96"
}

# The window has its size at $dpi (client area and frame) and stands in the
# middle of the 1024x1024 screen: wine sizes and places the X window after
# the program has answered WM_DPICHANGED.
_resized_and_centred() {
  local x y w h
  read -r x y w h < <(geometry)
  [[ -n $x ]] && ((w >= client_width && h >= client_height &&
    (2 * x + w - 1024) ** 2 <= 4 && (2 * y + h - 1024) ** 2 <= 4))
}

# The window moved to a monitor of another scale: told so (WM_DPICHANGED
# from 96 to 192 dots per inch, as Windows tells a per-monitor aware
# program), it takes the size that it has when it starts at 192: its client
# area, every control's place and size, and the pictures of its texts (new
# fonts), its buttons and its separator line match, pixel for pixel, those
# of the window started at 192 dots per inch (on a 1024x1024 display, where
# it has room).
case_rescales_when_moved_to_a_monitor_of_192_dpi() {
  local -A picture=()
  local name sum started_places moved_places
  # The window started at 192 dots per inch: its controls' places and the
  # pictures of a few of them.
  set_dpi 192 || abort "cannot set 192 dots per inch"
  dpi=192
  scale_client
  prepare
  start_mode 1024x1024
  start
  # (the pointer off the window: no button shows it hovering)
  xdotool mousemove 0 0
  wait_drawn "$window" 10 || abort "192 dpi: the window is not drawn"
  read_window
  started_places=$(grep $'^place\t' "$root/texts" | LC_ALL=C sort)
  for name in lblResMin Label2 cmdSuiv Picture1; do
    picture[$name]=$(area_sum "$name")
  done
  quit_from_page0 "192 dpi, quit"
  [[ -n ${WINE_KEEP:-} ]] || rm -rf -- "$root"

  # Started at 96, then moved.
  set_dpi 96 || abort "cannot set 96 dots per inch"
  dpi=96
  scale_client
  prepare
  start_mode 1024x1024
  start
  wait_drawn "$window" 10 || abort "96 dpi: the window is not drawn"
  "$WINE" "$WINDOW_TEXTS" --move-to-dpi 192 </dev/null >/dev/null 2>&1 ||
    abort "window_texts.exe could not tell the wizard of 192 dots per inch"
  dpi=192
  scale_client
  wait_until $((10 * slow)) _resized_and_centred ||
    abort "after the move the window is $(geometry | awk '{ print $3 "x" $4 "+" $1 "+" $2 }'), not at least ${client_width}x$client_height in the middle of 1024x1024"
  xdotool mousemove 0 0
  wait_drawn "$window" 10 || abort "the window is not drawn after the move"
  read_window_at 192
  moved_places=$(grep $'^place\t' "$root/texts" | LC_ALL=C sort)
  [[ -n $moved_places && $moved_places == "$started_places" ]] ||
    fail "after the move the controls lie elsewhere than at 192 dpi (<: started at 192, >: moved):"$'\n'"$(diff <(echo "$started_places") <(echo "$moved_places"))"
  [[ -z $(item cut) ]] || fail "after the move, texts cut short:"$'\n'"$(item cut)"
  for name in lblResMin Label2 cmdSuiv Picture1; do
    sum=$(area_sum "$name")
    [[ $sum == "${picture[$name]}" ]] ||
      fail "after the move $name does not look as at 192 dots per inch from the start"
  done
  import -window "$window" "$state/wizard-windows-moved-to-192dpi.png" 2>/dev/null &&
    echo "page 0 moved to 192 dpi in $state/wizard-windows-moved-to-192dpi.png"
  quit_from_page0 "moved to 192 dpi, quit"
}

# A locale of the code page 1251 for wine (wine.sh).
russian_locale() {
  locale_for_code_page 1251 || abort "no locale of the code page 1251"
}

# Under the Cyrillic code page 1251 the wizard's title and texts read as
# written: the window is found by its French title, and the window system
# hands its texts back accents and all. The link file is still read and
# written through the 8-bit profile functions.
case_texts_as_written_under_code_page_1251() {
  local -a locale_env
  russian_locale
  prepare
  start_mode 800x600
  start "${locale_env[@]}"
  read_window "${locale_env[@]}"
  [[ $(item acp) == 1251 ]] || abort "wine runs with code page $(item acp), not 1251"
  [[ $(item title) == "$wizard_title" ]] || fail "the title reads \"$(item title)\""
  local text
  for text in "companion nécessite une résolution d'écran minimale :" \
    "Votre résolution d'écran actuelle est de :" "Changer ma résolution d'écran" \
    "Ne pas changer ma résolution d'écran et quitter companion" "< Précédent"; do
    grep -qxF -- "$text" <(cut -f3 <(grep $'^text\t' "$root/texts")) ||
      fail "no control reads \"$text\"; the texts are:"$'\n'"$(cut -f3 "$root/texts")"
  done
  import -window "$window" "$state/wizard-windows-cp1251.png" 2>/dev/null &&
    echo "page 0 under code page 1251 in $state/wizard-windows-cp1251.png"
  quit_from_page0 "quit"
  [[ $(values_of "$dir/liaison.ini") == "APPLICATION_NAME=companion|RES_ORIGINE=800x600x32" ]] ||
    fail "the link file holds $(values_of "$dir/liaison.ini")"
}

# The locale $1 (such as fr_FR) in UTF-8 for wine, whose UI language follows
# it, compiled into the session's folder like the Cyrillic one.
utf8_locale() {
  local locales=$state/locale
  if [[ ! -e $locales/$1.UTF-8/LC_CTYPE ]]; then
    mkdir -p "$locales"
    localedef -i "$1" -f UTF-8 "$locales/$1.UTF-8" >/dev/null 2>&1
    [[ -e $locales/$1.UTF-8/LC_CTYPE ]] ||
      abort "cannot compile the locale $1.UTF-8 (localedef, package locales)"
  fi
  locale_env=(LOCPATH="$locales" LC_ALL="$1.UTF-8")
}

# The reports follow the user's UI language: a companion that cannot start
# is reported in French under a French locale, the system's reason in French
# too, and in English under LC_ALL=C and under a German locale, a language
# that the program has no table for (the program's string tables, made from
# the catalogue po/fr.po).
case_reports_follow_the_user_language() {
  local -a locale_env
  local language box text
  local -A env expected absent
  utf8_locale fr_FR
  env[fr]="${locale_env[*]}"
  env[en]="LC_ALL=C"
  utf8_locale de_DE
  env[de]="${locale_env[*]}"
  # The system's reason for a missing file (FormatMessage) in the report's
  # language: wine's "Fichier introuvable." and "File not found.".
  expected[fr]="liaison: Impossible de démarrer l'application « |missing.exe » : |introuvable|. Vérifiez APPLICATION_NAME dans |liaison.ini."
  expected[en]='liaison: Cannot start the application "|missing.exe": |not found|. Check APPLICATION_NAME in |liaison.ini.'
  absent[fr]="not found"
  absent[en]="introuvable"
  expected[de]=${expected[en]}
  absent[de]=${absent[en]}
  for language in fr en de; do
    new_case_folder wine-window "$LIAISON_EXE" liaison.exe '[APPLICATIONS]\nAPPLICATION_NAME=missing\n'
    start_mode 1280x1024
    local -a words
    read -r -a words <<<"${env[$language]}"
    (cd "$root/cwd" && exec env "${words[@]}" timeout -k 2 $((100 * slow)) "$WINE" "$dir/liaison.exe") \
      >>"$root/stdout" 2>>"$root/stderr" &
    pid=$!
    box=$(find_window Liaison $((20 * slow)) "$pid") || abort "$language: no message box appeared"
    close_windows_box "$box" || fail "$language: the message box did not close"
    wait_end $((15 * slow)) || abort "$language: the program did not end within $((15 * slow)) s"
    [[ $status != 0 ]] || fail "$language: exit status 0, expected a failure"
    local errors
    errors=$(tr -d '\r' <"$root/stderr")
    local -a parts
    IFS='|' read -r -a parts <<<"${expected[$language]}"
    for text in "${parts[@]}"; do
      [[ $errors == *"$text"* ]] || fail "$language: standard error lacks \"$text\": $errors"
    done
    [[ $errors != *"${absent[$language]}"* ]] ||
      fail "$language: the system's reason is in the other language: $errors"
    ((failed)) || [[ -n ${WINE_KEEP:-} ]] || rm -rf -- "$root"
  done
}

# The Linux process of the program itself among the case's processes (not
# its guardian, not the commands that started it); empty when there is none.
program_process() {
  local p
  for p in $(pgrep -f -- "${root##*/}"); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q 'liaison\.exe' || continue
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null |
      grep -qE -- '--liaison-countdown-guardian|^(timeout|env) ' && continue
    echo "$p"
    return 0
  done
  return 1
}

# A fresh run from 800x600, through the wizard's first pages to the
# countdown of page 2, at 1024x768.
to_the_countdown() {
  prepare
  start_mode 800x600
  start
  click cmdSuiv
  click cmdSuiv
  wait_for_mode 1024x768 $((30 * slow)) || abort "page 2 did not switch to 1024x768"
}

# The program killed outright during the countdown: its guardian puts the
# saved mode back within a few seconds, and nothing starts.
case_killed_during_the_countdown() {
  to_the_countdown
  local program
  program=$(program_process) || abort "the program's process is not to be found"
  kill -KILL "$program"
  wait_for_mode 800x600 $((10 * slow)) ||
    fail "the mode is still $(current_mode) $((10 * slow)) s after the program was killed"
  wait_for_quiet "${root##*/}" || fail "programs of the case still run"
  [[ ! -e $dir/companion.ran ]] || fail "the companion ran"
}

# Space on VALIDER confirms; a second Space about 150 ms later, as a user
# may type it, finds no control with the focus on the next page: the program
# goes on with the offer of automatic changes on show and nothing started.
# Tab leads to the check box (Space ticks it), then to "Terminer >|", which
# finishes with the automatic change recorded.
case_a_second_space_after_VALIDER_does_not_finish() {
  to_the_countdown
  local before page2
  before=$(area_sum cmdValider)
  keys Tab
  wait_area_change cmdValider "$before" $((3 * slow)) || fail "Tab shows no focus mark on VALIDER"
  page2=$(area_sum chkAuto)
  xdotool key --delay 150 space space
  wait_area_change chkAuto "$page2" $((5 * slow)) ||
    fail "the check box of the automatic changes does not show after VALIDER"
  kill -0 "$pid" 2>/dev/null || abort "a second Space after VALIDER: the program ended"
  [[ ! -e $dir/companion.ran ]] || fail "a second Space after VALIDER: the companion ran"
  keys Tab space
  keys Tab space
  expect_end "Terminer after Tab, Space, Tab and Space"
  expect_mode 1024x768 "after the wizard"
  [[ $(cat "$dir/companion.ran" 2>/dev/null) == "$(windows_path "$dir/companion.exe") show=2" ]] ||
    fail "the companion did not run once after the wizard: $(cat "$dir/companion.ran" 2>&1)"
  [[ $(values_of "$dir/liaison.ini") == "APPLICATION_NAME=companion|RES_ORIGINE=800x600x32|AutoChangeRes=OK" ]] ||
    fail "the link file holds $(values_of "$dir/liaison.ini")"
}

# --- Running a case -------------------------------------------------------------------------

finish() {
  local rc=$?
  stop_program
  ((dpi_set)) && set_dpi 96
  ((failed)) && rc=1
  end_case_folder "$rc" "${WINE_KEEP:-}"
  exit "$rc"
}

main() {
  local name=${1:-}
  choose_case "$name"
  : "${LIAISON_EXE:?the Windows program}" "${WINDOW_TEXTS:?window_texts.exe}"
  [[ -r $display_file ]] || { echo "no session: run 'wine.sh setup' first" >&2; return 2; }
  DISPLAY=$(<"$display_file")
  export DISPLAY
  load_places
  trap finish EXIT
  "case_$name"
  ((failed)) && return 1
  echo "ok: $name"
}

main "$@"
