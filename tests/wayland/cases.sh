# shellcheck shell=bash
# The start-up cases that only the harness on sway runs (wayland.sh), beside
# those of every platform (tests/lib/startup_cases.sh), in the same fields.

# A recorded size that the output has no mode for is put back all the same:
# the headless output takes any size.
def recorded_size_without_a_listed_mode_is_put_back mode=1024x768 after=1000x700 \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1000x700x32\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=\n'
