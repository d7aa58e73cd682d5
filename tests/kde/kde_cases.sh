# shellcheck shell=bash
# The start-up cases that only the harness on KDE Plasma runs (kde.sh), beside
# those of every platform (tests/lib/startup_cases.sh) that need no switch:
# KWin's virtual outputs list one mode each, their start size. Fields beyond
# the shared ones:
#   outputs   how many outputs (default 1), each at `mode`, Virtual-0 first
#   scale     their scale at the start (default 1): `mode` is then their
#             logical size, the device's pixels `scale` times that
#   doctor    kscreen-doctor settings made before the run (such as
#             output.Virtual-1.priority.1)
#   stderr    a text that the program's standard error holds (default: it
#             stays empty)
#   answer    the title of a message box that must appear during the run,
#             answered with Return on KWin's Xwayland

# A switch to a size that the output does not list: the automatic switch to
# 1024x768 is refused with the layer's status for a mode it does not offer,
# the report's box comes up, nothing changes and nothing starts.
def automatic_switch_to_a_size_the_output_lacks_is_refused mode=800x600 exit=1 answer=Liaison \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\n' \
  stderr='Cannot switch the display to 1024x768x32: the display does not offer that mode'

# Two outputs: the display is the first in Plasma's order (its primary), as
# kscreen-doctor's priorities set it; the other one is scaled so that the two
# show different sizes.
def two_outputs_the_first_in_plasmas_order_is_the_display mode=1600x1200 outputs=2 \
  doctor='output.Virtual-1.scale.1.25' started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1600x1200x32\n'
def two_outputs_the_second_made_primary_is_the_display mode=1600x1200 outputs=2 \
  doctor='output.Virtual-1.scale.1.25 output.Virtual-1.priority.1' started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x960x32\n'

# A scaled output shows its logical size: 2560x2048 device pixels at scale 2
# are a 1280x1024 display.
def scaled_output_records_its_logical_size mode=1280x1024 scale=2 started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n'
