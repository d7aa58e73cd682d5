# shellcheck shell=bash
# The start-up cases that every platform's harness runs (tests/e2e on X,
# tests/wine under wine, tests/wayland on sway, tests/mutter on GNOME): the
# same link file and start mode give the same outcome everywhere. Each
# harness knows how to run the program, set the start mode and read the mode
# afterwards on its platform; what only one platform does stays in that
# harness's own cases. Read with table.sh:
#
#   startup NAME field=value ...
#
# Fields (texts take printf %b escapes: \n, and \\ for one backslash):
#   mode       the display's mode at the start, WxH (32 bits per pixel)
#   ini        the link file before the run
#   after      the display's mode afterwards (default: the start mode)
#   ini_after  the link file's exact bytes afterwards; "same" (default): as
#              before the run (a harness that reads the file through the
#              Windows profile functions compares its values)
#   started    yes / no (default): the companion ran, exactly once
#   exit       the exit status (default 0)
#
# Every case starts without a registry store (or key), and none of them
# creates one.

LINK_PLAIN='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
LINK_AUTO='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\n'
LINK_AUTO_800='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800x600x32\n'

# --- A display larger than 1024x768 -------------------------------------------------
# Nothing recorded: the mode in force is recorded and the companion starts.
startup large_display_records_the_mode_and_starts mode=1280x1024 ini="$LINK_PLAIN" started=yes \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n'

# --- A display of 1024x768 or less, nothing recorded ----------------------------------
# Exactly 1024x768 is enough: the check reads no registry (reading would
# create the key), nothing is written and the companion starts.
startup display_at_1024x768_starts_and_writes_nothing mode=1024x768 ini="$LINK_PLAIN" started=yes
# With automatic change the display is switched to 1024x768 without a
# word, and the companion starts.
startup automatic_change_switches_800x600_to_1024x768_and_starts mode=800x600 \
  after=1024x768 ini="$LINK_AUTO" started=yes

# --- A mode recorded, no automatic change -----------------------------------------------
# The recorded mode is put back, the record emptied, nothing starts.
startup recorded_mode_is_put_back_and_the_record_emptied mode=1024x768 after=1280x1024 \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=\n'
startup recorded_1920x1080_is_put_back_from_800x600 mode=800x600 after=1920x1080 \
  ini='[APPLICATIONS]\nRES_ORIGINE=1920x1080x32\nAPPLICATION_NAME=companion\n' \
  ini_after='[APPLICATIONS]\nRES_ORIGINE=\nAPPLICATION_NAME=companion\n'

# --- A mode recorded, automatic change ------------------------------------------------
# At 1024x768, the display was switched on an earlier run: the recorded mode
# comes back, the record stays, nothing starts.
startup automatic_change_at_1024x768_puts_the_recorded_mode_back mode=1024x768 \
  after=800x600 ini="$LINK_AUTO_800"
# At the recorded mode: the display is switched to 1024x768, the record
# stays, the companion starts.
startup recorded_mode_with_automatic_change_switches_and_starts mode=800x600 \
  after=1024x768 ini="$LINK_AUTO_800" started=yes
