# The cases of the end-to-end tests of the Linux program that only X shows,
# one `def` each; e2e.sh runs the start-up cases of tests/lib/startup_cases.sh
# as well. Read with tests/lib/table.sh.
#
#   def NAME field=value ...
#
# Fields (texts take printf %b escapes: \n, and \\ for one backslash):
#   mode       start mode set with `xrandr -s` (depth 24, 32 bits per pixel)
#   display    "none": run with DISPLAY naming a display where nothing listens
#   folder     name of the program's folder (default "app")
#   app        file name of the companion created in the folder ("companion")
#   ini        link file before the run; "none" for no file; "folder", "fifo",
#              "device" (a link to /dev/null) or "big" (over 64 MiB) for
#              something there that cannot be read, which must stay as it was
#   reg        registry store before the run; "none" for no file (default)
#   answer     title of a window that must appear during the run; it is
#              answered with Return
#   exit       0 (default) or "fail" (any non-zero status)
#   after      the mode that `xrandr --current` reports afterwards (default:
#              the start mode)
#   ini_after  the link file's exact bytes afterwards; "same" (default)
#   reg_after  the store's exact bytes afterwards; "same" (default), "none"
#   link       "nobody": the link file is a symbolic link that the user nobody
#              owns, to a file (holding `ini`) that only root may read and
#              write; `ini_after` is that file's content afterwards
#   folder_mode  mode of the program's folder (chmod), e.g. 1777
#   read_only  "yes": the program's folder is read-only during the run (a
#              read-only share), for root too
#   started    yes / no: the companion ran (exactly once, as its own file)
#   stderr     texts that standard error must hold, separated by "|"; {INI}
#              stands for the link file's path, {DISPLAY} for the display.
#              Without it, standard error must stay empty.

A='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
KEY='[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]'
PASAFF_OK="REGEDIT4\n\n$KEY\n\"PasAff\"=\"OK\"\n"
MODE_ERROR='RES_ORIGINE|{INI}|is not a display mode'

# --- Large display (wider than 1024 and taller than 768) ---------------------
def large_display_fills_an_empty_record_in_place mode=1920x1080 started=yes \
  ini='[APPLICATIONS]\nRES_ORIGINE=\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\n' \
  ini_after='[APPLICATIONS]\nRES_ORIGINE=1920x1080x32\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\n'
def large_display_empties_a_small_record_and_stops mode=1280x1024 started=no \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x16\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=\n'
def large_display_with_automatic_change_empties_the_record_and_keeps_its_mode mode=1280x1024 started=no \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800x600x32\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=\n'
def threshold_1152x864_is_large mode=1152x864 ini="$A" started=yes \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1152x864x32\n'
def threshold_1280x800_is_large mode=1280x800 ini="$A" started=yes \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x800x32\n'

# --- Small display, nothing recorded -------------------------------------------
def automatic_change_switches_1024x1024_to_1024x768 mode=1024x1024 after=1024x768 started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=\n'
def threshold_1280x768_is_small_and_PasAff_starts mode=1280x768 ini="$A" reg="$PASAFF_OK" started=yes
def threshold_1024x1024_is_small_and_PasAff_starts mode=1024x1024 ini="$A" reg="$PASAFF_OK" started=yes

# --- Small display, a mode recorded, no automatic change -----------------------
# "ok" is not "OK": no automatic change, so the recorded mode is put back and
# the record emptied, where "OK" would keep the record.
def lower_case_ok_is_no_automatic_change mode=1024x768 after=800x600 started=no \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=ok\nRES_ORIGINE=800x600x32\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=ok\nRES_ORIGINE=\n'
# A recorded size the server has no mode for: refused and reported, and the
# record stays for the next start.
def recorded_mode_the_server_lacks_is_refused_and_kept mode=800x600 started=no exit=fail answer=Liaison \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1000x700x32\n' \
  stderr='Cannot switch the display to 1000x700x32: the display does not offer that mode|RES_ORIGINE in {INI} still holds that mode'
# Every part of the record is checked before it is emptied: the value stays
# for the user to correct.
def recorded_width_not_a_number_fails_and_the_record_is_kept mode=800x600 started=no exit=fail answer=Liaison \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=abcx600x32\n' \
  stderr="$MODE_ERROR|\"abcx600x32\"|width"
def recorded_size_too_large_for_a_display_mode_fails_and_is_kept mode=800x600 started=no exit=fail \
  answer=Liaison ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x70000x32\n' \
  stderr="$MODE_ERROR|\"800x70000x32\"|too large"
def record_with_one_x_fails_and_is_kept mode=800x600 started=no exit=fail answer=Liaison \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1024x768\n' \
  stderr="$MODE_ERROR|\"1024x768\""
def record_without_x_fails_and_is_kept mode=1024x768 started=no exit=fail answer=Liaison \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280\n' \
  stderr="$MODE_ERROR|\"1280\""

# --- Small display, a mode recorded, automatic change --------------------------
def automatic_change_at_recorded_1280x768_switches_and_starts mode=1280x768 after=1024x768 started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=1280x768x32\n'
# Another depth is another mode: the warning, the three registry values and
# the record emptied, then the check switches by itself.
def other_recorded_depth_warns_empties_the_store_and_switches mode=800x600 after=1024x768 started=yes \
  answer='Attention modification !!' \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800x600x16\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=\n' \
  reg="REGEDIT4\n\n$KEY\n\"PasAff\"=\"OK\"\n\"RES_ORIGINE\"=\"800x600x16\"\n\"AUTOCHANGERES\"=\"OK\"\n\"RES_LOGICIEL\"=\"companion\"\n" \
  reg_after="REGEDIT4\n\n$KEY\n\"PasAff\"=\"OK\"\n\"RES_ORIGINE\"=\"\"\n\"AUTOCHANGERES\"=\"\"\n\"RES_LOGICIEL\"=\"\"\n"
# Another size without a store: the key and the three empty values are created.
def other_recorded_size_warns_creates_the_store_and_switches mode=800x600 after=1024x768 started=yes \
  answer='Attention modification !!' \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=640x480x32\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=\n' \
  reg_after="REGEDIT4\n\n$KEY\n\"RES_ORIGINE\"=\"\"\n\"RES_LOGICIEL\"=\"\"\n\"AUTOCHANGERES\"=\"\"\n"
# A recorded mode other than the display's is never taken apart: a width that
# is not a number goes unnoticed.
def other_recorded_mode_with_width_not_a_number_goes_unnoticed mode=800x600 after=1024x768 started=yes \
  answer='Attention modification !!' reg="$PASAFF_OK" \
  reg_after="REGEDIT4\n\n$KEY\n\"PasAff\"=\"OK\"\n\"RES_ORIGINE\"=\"\"\n\"RES_LOGICIEL\"=\"\"\n\"AUTOCHANGERES\"=\"\"\n" \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=wx600x32\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=\n'
# The record is taken apart before any test, even where the warning would
# follow.
def automatic_change_record_with_one_x_fails_before_the_warning mode=800x600 started=no exit=fail answer=Liaison \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=640x480\n' \
  stderr="$MODE_ERROR|\"640x480\""
def automatic_change_record_height_not_a_number_fails mode=1024x768 started=no exit=fail answer=Liaison \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=800xsixx32\n' \
  stderr="$MODE_ERROR|\"800xsixx32\"|height"

# --- The companion and the link file -------------------------------------------
# Folders and names with blanks and quotes: the exact file is started, not a
# program named by its first word.
def folder_with_blanks_and_quotes_on_a_large_display mode=1280x1024 folder="a b'c\"d" app='my companion' \
  started=yes ini='[APPLICATIONS]\nAPPLICATION_NAME=my companion\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=my companion\nRES_ORIGINE=1280x1024x32\n'
def folder_with_quotes_on_an_automatic_switch mode=800x600 after=1024x768 folder="it's \"here\" now" \
  app="o'neil \"x\"" started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=o'"'"'neil "x"\nAutoChangeRes=OK\nRES_ORIGINE=800x600x32\n'
# An empty name: the record is written first, then the launch fails.
def empty_application_name_fails_after_recording mode=1280x1024 started=no exit=fail \
  answer=Liaison ini='[APPLICATIONS]\nAPPLICATION_NAME=\n' \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=\nRES_ORIGINE=1280x1024x32\n' \
  stderr='Cannot start the application|APPLICATION_NAME|{INI}'
def missing_link_file_records_then_fails mode=1152x864 started=no exit=fail answer=Liaison \
  ini=none ini_after='[APPLICATIONS]\nRES_ORIGINE=1152x864x32\n' \
  stderr='Cannot start the application|APPLICATION_NAME'
# Something in the link file's place that cannot be read: it reads as empty,
# nothing replaces it, and the report says why rather than blaming the
# application.
UNREADABLE='Cannot read the link file {INI}: it is'
def link_file_is_a_folder mode=1280x1024 ini=folder started=no exit=fail answer=Liaison \
  stderr="$UNREADABLE a folder, not a file.|APPLICATION_NAME"
def link_file_is_a_fifo mode=1280x1024 ini=fifo started=no exit=fail answer=Liaison \
  stderr="$UNREADABLE a named pipe (FIFO), not a file."
def link_file_is_a_device mode=1280x1024 ini=device started=no exit=fail answer=Liaison \
  stderr="$UNREADABLE a device, not a file."
def link_file_is_too_large mode=1280x1024 ini=big started=no exit=fail answer=Liaison \
  stderr="$UNREADABLE larger than 64 MiB."
# At 1024x768 the check passes without a wizard; the same report follows.
def link_file_is_a_folder_at_1024x768 mode=1024x768 ini=folder started=no exit=fail \
  answer=Liaison stderr="$UNREADABLE a folder, not a file."

# --- A link file that another user planted -------------------------------------
# In a folder that anyone can write to, another user's link to a file of
# root's is not written through: the write is reported and nothing changes.
PLANTED='Nothing was written to {INI}|{INI} is a symbolic link of another user|a folder that anyone can write to'
def planted_link_in_sticky_folder_is_not_written mode=1280x1024 folder_mode=1777 link=nobody \
  ini="$A" started=no exit=fail answer=Liaison stderr="$PLANTED"
def planted_link_in_open_folder_is_not_written mode=1152x864 folder_mode=0777 link=nobody \
  ini="$A" started=no exit=fail answer=Liaison stderr="$PLANTED"
# Where only its owner writes, the folder's links are trusted and followed.
def link_in_owners_folder_is_written_through mode=1280x1024 folder_mode=0755 link=nobody \
  ini="$A" started=yes \
  ini_after='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n'

# --- No X server ---------------------------------------------------------------
def no_x_server_fails_cleanly display=none started=no exit=fail \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x16\n' \
  reg="$PASAFF_OK" stderr='{DISPLAY}'

# --- A link file that cannot be written ----------------------------------------
# A start whose whole work is to empty the record says that it cannot, rather
# than doing nothing at every start; a start with other work goes on.
def read_only_folder_with_a_record_to_empty_says_so mode=1280x1024 read_only=yes started=no \
  exit=fail answer=Liaison ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
  stderr='Cannot write the link file|{INI}|RES_ORIGINE'
def read_only_folder_on_a_large_display_starts_without_the_record mode=1280x1024 read_only=yes \
  started=yes ini="$A"
