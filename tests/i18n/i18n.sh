#!/usr/bin/env bash
# The Linux programs' reports in the user's language: each case (cases.sh)
# copies the program (and its catalogue, where the case puts one) into a
# fresh folder, runs it with the case's locale variables alone and checks
# its standard error word for word. The launcher's cases run on the test X
# server of the end-to-end tests and end on the error's message box,
# answered with Return.
#
#   i18n.sh locales FOLDER   compiles the locales of the cases into FOLDER
#                            (localedef; nothing outside it changes)
#   i18n.sh run CASE         runs one case; needs LIAISON, LIAISON_REG,
#                            CATALOGUES (the build's locale folder), LOCPATH
#                            (the compiled locales) and DISPLAY or
#                            E2E_DISPLAY_FILE
#   i18n.sh list             the names of the cases
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../lib/screen.sh
source "$here/../lib/screen.sh"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"
# shellcheck source=cases.sh
source "$here/cases.sh"
run_timeout=${E2E_TIMEOUT:-60}

# Besides the table: a French locale leaves the numbers of the link file
# alone. 1023.6 reads as 1023.6 (the switch rounds it to 1024) with the
# point, but as 1023 where a French LC_NUMERIC made strtod stop at it, and the
# display offers no 1023x768.
others=(numbers_keep_their_point_under_french)

list_cases() {
  local report setting
  for report in "${reports[@]}"; do
    for setting in "${settings[@]}"; do
      echo "$report.$setting"
    done
  done
  printf '%s\n' "${others[@]}"
}

compile_locales() {
  local folder=${1:?a folder} locale
  mkdir -p "$folder" || return 2
  for locale in fr_FR en_US de_DE; do
    [[ -e $folder/$locale.UTF-8/LC_CTYPE ]] && continue
    # localedef warns (and exits 1) about some locales' sources and still
    # writes them: what counts is the compiled locale.
    localedef -i "$locale" -f UTF-8 "$folder/$locale.UTF-8" >/dev/null 2>&1
    [[ -e $folder/$locale.UTF-8/LC_CTYPE ]] ||
      { echo "cannot compile the locale $locale.UTF-8 (localedef, package locales)" >&2; return 2; }
  done
}

# Lays the programs out in the case's folder `root` as `catalogue` says;
# sets `launcher`, `reg` and `dir` (the launcher's folder).
lay_out() {
  local catalogue=$1
  case $catalogue in
    prefix)
      dir=$root/usr/lib/liaison
      mkdir -p "$dir" "$root/usr/sbin" "$root/usr/share"
      cp -r -- "$CATALOGUES" "$root/usr/share/locale"
      launcher=$dir/liaison
      reg=$root/usr/sbin/liaison-reg
      ;;
    beside | none | broken)
      dir=$root/app
      mkdir -p "$dir"
      [[ $catalogue == none ]] || cp -r -- "$CATALOGUES" "$dir/locale"
      if [[ $catalogue == broken ]]; then
        truncate -s 100 "$dir/locale/fr/LC_MESSAGES/liaison.mo" || abort "cannot cut the catalogue"
      fi
      launcher=$dir/liaison
      reg=$dir/liaison-reg
      ;;
    *) abort "unknown catalogue place $catalogue" ;;
  esac
  cp -- "$LIAISON" "$launcher"
  cp -- "$LIAISON_REG" "$reg"
}

# Runs the program `program` with the locale variables `env` (words), its
# arguments after them; standard error into $root/stderr; sets `status`.
# The launcher's message box, when one must come, is answered.
run_program() {
  local env=$1 box=$2
  shift 2
  local -a clear=(-u LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LC_CTYPE -u LC_NUMERIC)
  local -a words
  read -r -a words <<<"$env"
  (cd "$root" && exec env "${clear[@]}" LOCPATH="$LOCPATH" "${words[@]}" \
    timeout -k 2 "$run_timeout" "$@") >"$root/stdout" 2>"$root/stderr" &
  local pid=$!
  if [[ $box == yes ]]; then
    local window
    if window=$(find_window Liaison 30 "$pid"); then
      answer_with_return "$window" || fail "the message box did not close on Return"
    else
      fail "no message box appeared"
    fi
  fi
  wait "$pid"
  status=$?
  ((status != 124 && status != 137)) || fail "the program did not end within ${run_timeout}s"
}

use_display() {
  if [[ -n ${E2E_DISPLAY_FILE:-} ]]; then
    DISPLAY=$(<"$E2E_DISPLAY_FILE") || abort "no display file"
    export DISPLAY
  fi
  : "${DISPLAY:?the test X server}"
}

set_mode() {
  xrandr -s "$1" || abort "cannot set the start mode $1"
  [[ $(current_mode) == "$1" ]] || abort "start mode $1 not in force"
}

run_table_case() {
  local report=${1%%.*} setting=${1#*.}
  [[ -n ${report_program[$report]:-} && -n ${setting_env[$setting]:-} ]] ||
    { echo "no case named $1" >&2; return 2; }
  lay_out "${setting_catalogue[$setting]}"
  local expected
  if [[ ${setting_language[$setting]} == fr ]]; then
    expected=${report_fr[$report]}
  else
    expected=${report_en[$report]}
  fi
  if [[ ${report_program[$report]} == liaison ]]; then
    use_display
    set_mode "${report_mode[$report]}"
    put "$dir/liaison.ini" "${report_ini[$report]}"
    run_program "${setting_env[$setting]}" yes "$launcher"
  else
    local -a args
    read -r -a args <<<"${report_args[$report]}"
    run_program "${setting_env[$setting]}" no "$reg" "${args[@]}"
  fi
  ((status != 0)) || fail "exit status 0, expected a failure"
  expected=${expected//\{DIR\}/$dir}
  expected=${expected//\{INI\}/$dir/liaison.ini}
  local errors
  errors=$(<"$root/stderr")
  [[ $errors == "$expected" ]] ||
    fail "standard error is not the expected report:
--- expected:
$expected
--- written:
$errors"
}

run_numbers_case() {
  use_display
  lay_out beside
  set_mode 800x600
  make_companion "$dir/companion"
  put "$dir/liaison.ini" '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=1023.6x768x32\n'
  run_program 'LC_ALL=fr_FR.UTF-8' no "$launcher"
  ((status == 0)) || fail "exit status $status, expected 0"
  [[ $(current_mode) == 1024x768 ]] || fail "mode afterwards $(current_mode), expected 1024x768"
  expect_file "$dir/liaison.ini" '[APPLICATIONS]\nAPPLICATION_NAME=companion\nRES_ORIGINE=\n' \
    "link file"
  [[ ! -s $root/stderr ]] || fail "unexpected standard error: $(<"$root/stderr")"
}

run_case() {
  : "${LIAISON:?the program}" "${LIAISON_REG:?liaison-reg}" "${CATALOGUES:?the catalogues}"
  : "${LOCPATH:?the compiled locales}"
  root=$(mktemp -d "${TMPDIR:-/tmp}/liaison-i18n.XXXXXX") || return 2
  failed=0
  case $1 in
    numbers_keep_their_point_under_french) run_numbers_case ;;
    *) run_table_case "$1" || return $? ;;
  esac
  if ((failed)); then
    echo "case $1 in $root" >&2
    return 1
  fi
  echo "ok: $1"
}

case ${1:-} in
  locales) compile_locales "${2:-}" ;;
  run)
    root=""
    run_case "${2:?case name}"
    rc=$?
    end_case_folder "$rc" "${E2E_KEEP:-}"
    exit "$rc"
    ;;
  list) list_cases ;;
  *)
    echo "usage: $0 locales FOLDER | run CASE | list" >&2
    exit 2
    ;;
esac
