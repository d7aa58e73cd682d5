# The keyboard on the wizard's countdown page, driven the same way for every
# window system's wizard (the X wizard's harness and the wine one source this).
#
# Keys cannot confirm a mode that the user has not seen: Return twice on
# "Suivant >" of page 1 switches and leaves the countdown running, and so
# does Return held down, its auto-repeat reaching VALIDER once the mouse gave
# it the focus (pressed on it and let go beside it), and on while Tab moves
# to VALIDER. After the expiry the focus is on "Suivant >": Return starts a
# new countdown, Tab shows the focus mark on VALIDER, and Space confirms.
#
# The harness gives: click NAME, keys KEY..., hold_focus (gives the window
# the keyboard before a key is held down), press_and_leave NAME, area_sum
# NAME, expect_countdown_runs_out SWITCHED_AT WHAT, abort and fail; and
# wait_for_mode (screen.sh). The wizard must show its first page, at
# 800x600; it ends on page 2 with the new mode confirmed, and the caller
# finishes the wizard and checks what follows.
drive_keys_on_the_countdown() {
  click cmdSuiv
  keys Return Return
  wait_for_mode 1024x768 10 || abort "Return on \"Suivant >\" did not reach page 2"
  expect_countdown_runs_out "$SECONDS" "Return Return"

  # Return held down on "Suivant >"; on page 2 the mouse gives VALIDER the
  # focus without a click, then Tab while the key is held; then let go. The
  # key is held as a user holds it, long enough for the server's auto-repeat
  # (after 660 ms) to send presses to VALIDER; it is let go before any check.
  local switched reached=no
  hold_focus
  xdotool keydown Return
  wait_for_mode 1024x768 10 && reached=yes
  switched=$SECONDS
  press_and_leave cmdValider
  sleep 1
  xdotool key Tab
  sleep 1
  xdotool keyup Return
  [[ $reached == yes ]] || abort "Return held on \"Suivant >\" did not reach page 2"
  expect_countdown_runs_out "$switched" "Return held while VALIDER took the focus"

  keys Return
  wait_for_mode 1024x768 10 || abort "Return after the expiry did not start a new countdown"
  local before
  before=$(area_sum cmdValider)
  keys Tab
  wait_area_change cmdValider "$before" 3 || fail "Tab shows no focus mark on VALIDER"
  keys space
}
