# shellcheck shell=bash
# The cases of the wine tests (read by wine.sh with tests/lib/table.sh, after
# the start-up cases of tests/lib/startup_cases.sh, which it runs too).
#
#   def NAME field=value ...     the Windows program under wine
#   both NAME field=value ...    the Windows program under wine and the Linux
#                                program, each in its own folder with the same
#                                link file: both must give this outcome
#   wizard NAME field=value ...  the Windows program, its wizard driven by
#                                clicks through the typical run, and two more
#                                runs after it
#
# Fields (texts take printf %b escapes: \n, \r, \0, and \\ for a backslash):
#   mode       start mode, set with `xrandr -s` (32 bits per pixel)
#   after      the mode that `xrandr --current` reports afterwards (default:
#              the start mode)
#   folder     name of the program's folder (default "app")
#   app        name of the companion without ".exe" (default "companion")
#   ini        the link file before the run; "none" for no file
#   values     the link file's values afterwards, as the profile functions read
#              them: "KEY=VALUE" for each key of APPLICATIONS in the file's
#              order, joined by "|"; "(no file)"; "same" (default): those of
#              the file before the run
#   bytes      "same": the link file's bytes are unchanged (neither program
#              writes it; the Windows profile functions rewrite a file whole)
#   reg        wine's registry key HKLM\SOFTWARE\Movelka before the run:
#              "NAME=VALUE|..." string values, "none" for no key, "keep"
#              (default) to leave it as it is
#   reg64      the same key's values in the 64-bit view (where 64-bit tools
#              write), for this case alone; the key is removed afterwards
#   reg_after  the key's values afterwards, same form, in any order; "none":
#              no key; "any" (default): not checked
#   answer     title of a message box that must appear; its OK button is
#              clicked (Return for the Linux program's box)
#   exit       0 (default) or "fail" (any non-zero status)
#   started    yes / no: the companion ran exactly once, as its own file (and
#              under wine with window style 2, minimised)
#   stderr     texts that standard error must hold, separated by "|"; without
#              it, standard error must stay empty
#   encoding   how the link file's text `ini` is written: "" (default) its
#              own bytes; utf8-bom, utf16le, utf16be with the byte order
#              mark of their encoding; cpNNNN in that code page
#   bytes_after  the link file's exact bytes afterwards: that text in the
#              same encoding (in place of `values`)
#   code_page  the system's ANSI code page under wine: 1252, 1251 or 1253
#              (default: that of the session's locale, 1252)
#   read_only  "yes": the program's folder is read-only during the run (a
#              read-only share), for root too

A='[APPLICATIONS]\nAPPLICATION_NAME=companion\n'
AUTO='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\n'
MODE_ERROR='RES_ORIGINE|is not a display mode'
LAUNCH_ERROR='Cannot start the application|APPLICATION_NAME'
LONG=$(printf 'v%.0s' {1..5000})
BLANKS=$(printf ' %.0s' {1..5000})
# 100 times "é": in UTF-8 (the companion's file name) and in code page 1252,
# one byte each (the link file as Windows' own tools write it; wine's code
# page for English and French locales).
E_ACUTE=$(printf 'é%.0s' {1..100})
E_ACUTE_1252=$(printf '\xe9%.0s' {1..100})

# --- Large display: record and start, or forget -----------------------------------
def threshold_1152x864_with_automatic_change_is_large mode=1152x864 ini="$AUTO" started=yes \
  values='APPLICATION_NAME=companion|AutoChangeRes=OK|RES_ORIGINE=1152x864x32'
def large_display_empties_a_small_record_and_stops mode=1280x800 \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n' \
  values='APPLICATION_NAME=companion|RES_ORIGINE='
# Blanks and quotes in the folder and the name: the exact file is started,
# not a program named by the command line's first word.
def folder_and_name_with_blanks_on_a_large_display mode=1920x1080 folder="my apps" app='my companion' \
  started=yes ini='[APPLICATIONS]\nAPPLICATION_NAME=my companion\n' \
  values='APPLICATION_NAME=my companion|RES_ORIGINE=1920x1080x32'

# --- Small display, nothing recorded ----------------------------------------------------
# 1280x768 is small for the start-up but not too small for the check, which
# then reads PasAff: "OK" starts the companion without the wizard.
def threshold_1280x768_is_small_and_PasAff_starts mode=1280x768 ini="$A" reg='PasAff=OK' reg_after='PasAff=OK' \
  started=yes bytes=same
# PasAff written by a 64-bit tool (reg add without /reg:32, PowerShell, Group
# Policy) lands in the 64-bit view: read there when the 32-bit view has none,
# and never copied into it (the read opens the 32-bit view's key, creating it
# empty). A value in the 32-bit view comes first.
def threshold_1280x768_PasAff_in_the_64_bit_view_alone_starts mode=1280x768 ini="$A" reg=none \
  reg64='PasAff=OK' reg_after= started=yes bytes=same
def threshold_1280x768_PasAff_of_the_32_bit_view_comes_first mode=1280x768 ini="$A" \
  reg='PasAff=OK' reg64='PasAff=no' reg_after='PasAff=OK' started=yes bytes=same
# The value's 145-character buffer counts the system's characters: a name of
# 100 accented letters is read whole, and that companion starts.
def name_of_100_accented_letters_starts mode=1024x768 app="$E_ACUTE" started=yes bytes=same \
  ini="[APPLICATIONS]\nAPPLICATION_NAME=$E_ACUTE_1252\n"

# --- Small display, a mode recorded --------------------------------------------------------
# From 1280x768 only the width differs, and the program's change request
# names only the width. Windows takes the height from the mode in force; wine
# 8 refuses such a request ("devmode doesn't specify the resolution"): the
# display keeps 1280x768 under wine, the failure is reported and the
# companion is not started.
def wine_refuses_a_width_only_change_from_recorded_1280x768 mode=1280x768 started=no bytes=same \
  exit=fail answer=Liaison stderr='Cannot switch the display to 1024x768x32' \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=1280x768x32\n'
# Another mode than the recorded one: the warning, the three registry values
# emptied (PasAff kept), the record emptied, then the check switches by itself.
def other_recorded_mode_warns_empties_the_registry_and_switches mode=800x600 after=1024x768 started=yes \
  answer='Attention modification !!' \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=640x480x32\n' \
  values='APPLICATION_NAME=companion|AutoChangeRes=OK|RES_ORIGINE=' \
  reg='PasAff=OK|RES_ORIGINE=800x600x16|RES_LOGICIEL=companion|AUTOCHANGERES=OK' \
  reg_after='PasAff=OK|RES_ORIGINE=|RES_LOGICIEL=|AUTOCHANGERES='
def other_recorded_mode_warns_creates_the_key_and_switches mode=1024x600 after=1024x768 started=yes answer='Attention modification !!' \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=1024x600x16\n' \
  values='APPLICATION_NAME=companion|AutoChangeRes=OK|RES_ORIGINE=' \
  reg=none reg_after='RES_ORIGINE=|RES_LOGICIEL=|AUTOCHANGERES='

# --- The wizard ---------------------------------------------------------------------------
# The Overview's typical run, from 800x600: afterwards the display is at
# 1024x768, automatic change is on and the start mode is recorded.
wizard typical_wizard_run mode=800x600 after=1024x768 ini="$A" started=yes \
  values='APPLICATION_NAME=companion|RES_ORIGINE=800x600x32|AutoChangeRes=OK'

# --- Bad link files: both programs, one outcome ---------------------------------------
both record_with_one_x mode=800x600 exit=fail answer=Liaison bytes=same stderr="$MODE_ERROR" \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1024x768\n'
# Every part of the record is checked before it is emptied.
both record_width_not_a_number mode=800x600 exit=fail answer=Liaison bytes=same stderr="$MODE_ERROR" \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=widex600x16\n'
both record_depth_out_of_range mode=800x600 exit=fail answer=Liaison bytes=same \
  stderr="$MODE_ERROR" ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x99999\n'
# The record is taken apart before any test, even where the warning's path
# would not use it.
both record_with_one_x_and_auto mode=1024x768 exit=fail answer=Liaison bytes=same \
  stderr="$MODE_ERROR" ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAutoChangeRes=OK\nRES_ORIGINE=640x480\n'
# An empty name: the record is written, then the launch fails.
both empty_application_name mode=1280x1024 exit=fail answer=Liaison stderr="$LAUNCH_ERROR" \
  stderr_windows='\app\.exe": File not found. Check' stderr_linux='/app/": Is a directory. Check' \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=\n' values='APPLICATION_NAME=|RES_ORIGINE=1280x1024x32'
both no_link_file mode=1152x864 exit=fail answer=Liaison stderr="$LAUNCH_ERROR" ini=none \
  values='RES_ORIGINE=1152x864x32'
# A 5000-character line stays whole when the record is written beside it.
both line_of_5000_characters mode=1280x1024 started=yes \
  ini="[APPLICATIONS]\nLONG=$LONG\nAPPLICATION_NAME=companion\n" \
  values="LONG=$LONG|APPLICATION_NAME=companion|RES_ORIGINE=1280x1024x32"
# Blanks around a value are not part of it, however many.
both name_followed_by_5000_blanks mode=1280x1024 started=yes \
  ini="[APPLICATIONS]\nAPPLICATION_NAME=companion$BLANKS\n" \
  values='APPLICATION_NAME=companion|RES_ORIGINE=1280x1024x32'
both crlf_line_ends mode=1280x1024 started=yes \
  ini='[APPLICATIONS]\r\nAPPLICATION_NAME=companion\r\n' \
  values='APPLICATION_NAME=companion|RES_ORIGINE=1280x1024x32'
# Quotes around a value are taken off: the recorded mode is put back.
both quoted_values mode=1024x768 after=1280x1024 \
  ini='[APPLICATIONS]\nAPPLICATION_NAME="companion"\nRES_ORIGINE="1280x1024x32"\n' \
  values='APPLICATION_NAME=companion|RES_ORIGINE='
both blanks_and_case_in_names mode=1280x1024 started=yes \
  ini='[ applications ]\n  Application_Name = companion  \n' \
  values='Application_Name=companion|RES_ORIGINE=1280x1024x32'
# A NUL byte ends a value: the name read is "comp".
both nul_byte_in_the_name mode=1280x1024 exit=fail answer=Liaison stderr="$LAUNCH_ERROR|comp" \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=comp\0anion\n' \
  values='APPLICATION_NAME=comp|RES_ORIGINE=1280x1024x32'
# A line of NUL bytes hides nothing after it, and the record before a NUL is
# read whole: the recorded mode is put back.
both nul_bytes_between_keys mode=1024x768 after=1280x1024 \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\n\0\0\0\nRES_ORIGINE=1280x1024x32\n' \
  values='APPLICATION_NAME=companion|RES_ORIGINE='
both nul_byte_in_the_record mode=1024x768 after=1280x1024 \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\0junk\n' \
  values='APPLICATION_NAME=companion|RES_ORIGINE='
# Only the first of two sections of the same name is read: the record in the
# second one is not seen, and the companion starts.
both duplicate_sections mode=1024x768 started=yes bytes=same \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\n[APPLICATIONS]\nRES_ORIGINE=1280x1024x32\n'
# The first of two keys of the same name is read.
both duplicate_keys mode=1280x1024 started=yes \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nAPPLICATION_NAME=other\n' \
  values='APPLICATION_NAME=companion|APPLICATION_NAME=companion|RES_ORIGINE=1280x1024x32'

# --- Link files in the encodings editors write --------------------------------------
# The companion's name "Éditeur" from a link file in UTF-8 (with and without
# its byte order mark) and in UTF-16 (little- and big-endian, with their
# marks), under the code pages 1252 (Western Europe), 1251 (Cyrillic) and
# 1253 (Greek), of which only the first has "É": the name comes through
# whole and that companion starts. A file in the code page itself names a
# companion in that code page's letters. On a large display the start mode
# is recorded in the empty record's line: the file keeps its encoding, its
# mark and every other byte.
declare -A name_in_code_page=([1252]='Éditeur' [1251]='Редактор' [1253]='Συντάκτης')
# The link file naming $1, with the record $2, its lines ending with $3
# (\n or \r\n): blanks around "=" and blank lines, which a write that
# rewrote the file whole in its own layout would not keep.
link_in() {
  local end=$3
  printf '%s' "; le lien de $1${end}${end}[APPLICATIONS]${end}  APPLICATION_NAME = $1${end}RES_ORIGINE=$2${end}${end}; fin${end}"
}
# Each kind of file: its encoding field and its name's part.
declare -A encoding_of=([utf8_with_mark]=utf8-bom [utf8_without_mark]="" [utf16le]=utf16le
  [utf16be]=utf16be [code_page]=cp)
# (The loop's names are its own: the table is read inside the harness's
# functions.)
for link_code_page in 1252 1251 1253; do
  for link_kind in utf8_with_mark utf8_without_mark utf16le utf16be code_page; do
    link_name='Éditeur' link_encoding=${encoding_of[$link_kind]}
    if [[ $link_kind == code_page ]]; then
      link_name=${name_in_code_page[$link_code_page]} link_encoding=cp$link_code_page
    fi
    # UTF-16 files as Notepad saves them, with CRLF; the others with LF.
    link_end='\n'
    [[ $link_kind == utf16* ]] && link_end='\r\n'
    def "${link_kind}_link_file_under_code_page_${link_code_page}_starts_and_records_in_place" \
      mode=1280x1024 code_page="$link_code_page" encoding="$link_encoding" app="$link_name" \
      ini="$(link_in "$link_name" '' "$link_end")" \
      bytes_after="$(link_in "$link_name" 1280x1024x32 "$link_end")" started=yes
  done
done

# Bad input. A byte order mark decides: invalid bytes after UTF-8's mark are
# kept as they are, and the name is read.
def invalid_utf8_after_its_mark_is_kept_and_the_name_read mode=1280x1024 encoding=utf8-bom \
  started=yes ini='; \xC9t\xE9 \xFF\xC3\n[APPLICATIONS]\nAPPLICATION_NAME=companion\n' \
  bytes_after='; \xC9t\xE9 \xFF\xC3\n[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1280x1024x32\n'
# A UTF-16 file of its mark alone names nothing: the record goes in after the
# mark, in UTF-16, and the launch fails.
def utf16_mark_alone_gets_the_record_in_utf16 mode=1280x1024 encoding=utf16le ini='' \
  exit=fail answer=Liaison stderr="$LAUNCH_ERROR" \
  bytes_after='[APPLICATIONS]\r\nRES_ORIGINE=1280x1024x32\r\n'
# Half UTF-8, half code page 1252: not valid UTF-8, so the code page's, where
# \xC9 is "É".
def half_utf8_half_code_page_reads_in_the_code_page mode=1280x1024 code_page=1252 app='Éditeur' \
  started=yes ini='; \xC3\x89 en UTF-8\n[APPLICATIONS]\nAPPLICATION_NAME=\xC9diteur\n' \
  bytes_after='; \xC3\x89 en UTF-8\n[APPLICATIONS]\nAPPLICATION_NAME=\xC9diteur\nRES_ORIGINE=1280x1024x32\n'

# --- A link file that cannot be written ---------------------------------------------
# A start whose whole work is to empty the record says that it cannot (a box
# and standard error) and ends with status 1, rather than doing nothing at
# every start; a start with other work goes on without its record.
def read_only_folder_with_a_record_to_empty_says_so mode=1280x1024 read_only=yes started=no \
  exit=1 answer=Liaison bytes=same stderr='Cannot write the link file|liaison.ini|RES_ORIGINE' \
  ini='[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=800x600x32\n'
def read_only_folder_on_a_large_display_starts_without_the_record mode=1280x1024 read_only=yes \
  started=yes bytes=same ini="$A"
