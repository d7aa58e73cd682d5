# shellcheck shell=bash
# The cases of the KDE layer against the tests' stand-in compositor
# (stand_in.sh), read with table.sh:
#
#   def NAME field=value ...
#
# Fields (texts take printf %b escapes):
#   compositor  the stand-in's options (stand_in_kwin.cpp): its outputs,
#               Plasma's order, its answer to a configuration
#   ini         the link file before the run
#   ini_after   the link file's exact bytes afterwards ("same": as before)
#   after       the outputs afterwards, the stand-in's lines joined with "; "
#               ("gone": the stand-in has ended)
#   applied     how many configurations it was asked to apply
#   started     yes / no (default): the companion ran, exactly once
#   exit        the exit status (default 0)
#   stderr      a text that standard error holds ("": it stays empty; not
#               read with %b)
#   record      the record of replaced scales before the run ("": none)
#   record_after  the record afterwards ("": none)

AUTO_800='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800x600x32\n'
BACK_800='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n'
BACK_800_AFTER='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=\n'
SCALES='liaison output scales 1\n'

# --- The switch ---------------------------------------------------------------------
# Among the modes of the size, the one whose rate is closest to the current one.
def switch_takes_the_mode_of_the_size_with_the_closest_rate ini="$AUTO_800" started=yes \
  compositor='--output FAKE-1=800x600@75000*,1024x768@60000,1024x768@75020,1024x768@85000' \
  after='FAKE-1 1024x768@75020 scale 1 at 0,0' applied=1
# The switch back to the recorded mode empties the record; nothing starts.
def recorded_mode_is_put_back ini="$BACK_800" ini_after="$BACK_800_AFTER" \
  compositor='--output FAKE-1=800x600@60000,1024x768@60000*' \
  after='FAKE-1 800x600@60000 scale 1 at 0,0' applied=1

# --- Several outputs -------------------------------------------------------------------
# The outputs to the right of the display and below it move by the change of
# size, in the same configuration.
def neighbours_right_and_below_move_with_the_switch ini="$AUTO_800" started=yes \
  compositor='--output FAKE-1=800x600@60000*,1024x768@60000/1/0,0 --output FAKE-2=1280x1024@60000*/1/800,0 --output FAKE-3=640x480@60000*/1/0,600' \
  after='FAKE-1 1024x768@60000 scale 1 at 0,0; FAKE-2 1280x1024@60000 scale 1 at 1024,0; FAKE-3 640x480@60000 scale 1 at 0,768' \
  applied=1
# The display is the first output in Plasma's order, not the first device;
# an output to its left stays where it is.
def first_in_plasmas_order_is_the_display ini="$AUTO_800" started=yes \
  compositor='--output FAKE-0=1280x1024@60000*/1/0,0 --output FAKE-1=800x600@60000*,1024x768@60000/1/1280,0 --order FAKE-1,FAKE-0' \
  after='FAKE-0 1280x1024@60000 scale 1 at 0,0; FAKE-1 1024x768@60000 scale 1 at 1280,0' \
  applied=1
# Without Plasma's order, the first device that is on.
def without_plasmas_order_the_first_output_that_is_on ini="$AUTO_800" started=yes \
  compositor='--no-order --output FAKE-0=off --output FAKE-1=800x600@60000*,1024x768@60000' \
  after='FAKE-0 off; FAKE-1 1024x768@60000 scale 1 at 0,0' applied=1
# An order that names an output that is off passes on to the next one.
def output_off_first_in_plasmas_order_is_passed_over ini="$AUTO_800" started=yes \
  compositor='--output FAKE-0=off --output FAKE-1=800x600@60000*,1024x768@60000 --order FAKE-0,FAKE-1' \
  after='FAKE-0 off; FAKE-1 1024x768@60000 scale 1 at 0,0' applied=1

# --- Scales ----------------------------------------------------------------------------
# A scaled display shows its logical size (1600x1200 at scale 2: 800x600);
# the switch sets scale 1 and keeps the replaced mode and scale.
def switch_from_a_scaled_output_sets_scale_1_and_keeps_the_old_one ini="$AUTO_800" \
  started=yes compositor='--output FAKE-1=1600x1200@60000*,1024x768@60000/2' \
  after='FAKE-1 1024x768@60000 scale 1 at 0,0' applied=1 \
  record_after="${SCALES}1600 1200 2 FAKE-1\n"
# The switch back restores the mode and the scale, and drops the entry.
def switch_back_restores_the_mode_and_the_scale ini="$BACK_800" \
  ini_after="$BACK_800_AFTER" compositor='--output FAKE-1=1600x1200@60000,1024x768@60000*' \
  record="${SCALES}1600 1200 2 FAKE-1\n" record_after="$SCALES" \
  after='FAKE-1 1600x1200@60000 scale 2 at 0,0' applied=1
# A recorded mode that the output no longer lists: the asked size at scale
# 1, and the stale entry goes.
def recorded_scale_whose_mode_is_gone_switches_back_at_scale_1 ini="$BACK_800" \
  ini_after="$BACK_800_AFTER" compositor='--output FAKE-1=800x600@60000,1024x768@60000*' \
  record="${SCALES}1600 1200 2 FAKE-1\n" record_after="$SCALES" \
  after='FAKE-1 800x600@60000 scale 1 at 0,0' applied=1
# A neighbour of a scaled display moves by the change of its logical size
# (800x600 to 1024x768).
def neighbour_of_a_scaled_display_moves_by_the_logical_change ini="$AUTO_800" started=yes \
  compositor='--output FAKE-1=1600x1200@60000*,1024x768@60000/2/0,0 --output FAKE-2=1280x1024@60000*/1/800,0' \
  after='FAKE-1 1024x768@60000 scale 1 at 0,0; FAKE-2 1280x1024@60000 scale 1 at 1024,0' \
  applied=1 record_after="${SCALES}1600 1200 2 FAKE-1\n"

# --- Refusals and faults ------------------------------------------------------------------
# A size that the output does not list: status -2, nothing applied.
def size_the_output_does_not_list_is_refused ini="$AUTO_800" exit=1 \
  compositor='--output FAKE-1=800x600@60000*,1280x1024@60000' \
  after='FAKE-1 800x600@60000 scale 1 at 0,0' applied=0 \
  stderr='Cannot switch the display to 1024x768x32: the display does not offer that mode'
# The compositor's "failed": the run ends, saying so; nothing starts.
def configuration_failed_is_reported ini="$AUTO_800" exit=1 \
  compositor='--output FAKE-1=800x600@60000*,1024x768@60000 --apply failed' \
  after='FAKE-1 800x600@60000 scale 1 at 0,0' applied=1 \
  stderr='the Wayland compositor "stand-in-0" refused to switch the output "FAKE-1"'
# No answer: the wait ends at its bound.
def configuration_never_answered_is_reported ini="$AUTO_800" exit=1 \
  compositor='--output FAKE-1=800x600@60000*,1024x768@60000 --apply silent' \
  after='FAKE-1 800x600@60000 scale 1 at 0,0' applied=1 \
  stderr='the Wayland compositor "stand-in-0" did not answer within 15 s'
# The output removed during the switch: the wait ends at once.
def output_removed_during_the_switch_is_reported ini="$AUTO_800" exit=1 \
  compositor='--output FAKE-1=800x600@60000*,1024x768@60000 --apply remove' \
  after='' applied=1 \
  stderr='the Wayland compositor "stand-in-0" no longer has the output "FAKE-1"'
# The compositor gone during the switch.
def compositor_gone_during_the_switch_is_reported ini="$AUTO_800" exit=1 \
  compositor='--output FAKE-1=800x600@60000*,1024x768@60000 --apply hangup' \
  after=gone applied=1 \
  stderr='the Wayland compositor "stand-in-0" closed the connection'
