# shellcheck shell=bash
# The start-up cases that only the harness on GNOME runs (gnome_e2e.sh),
# beside those of every platform (tests/lib/startup_cases.sh), in the same
# fields; a mode may name its rate.

# A monitor larger than 1024x768 at 75 Hz: its mode, as mutter reports it,
# goes into the link file, nothing changes and the companion starts.
def large_monitor_at_75_hz_records_its_mode mode=1600x1200@75 started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1600x1200x32\n'
