#!/usr/bin/env bash
# End-to-end tests of the Linux program on the project's test X server: each
# case (cases.sh) copies the program into a fresh folder with a link file and
# a companion that records its runs, sets the start mode and the registry
# store, runs the program and checks what a user would see afterwards.
#
#   e2e.sh run CASE          runs one case (DISPLAY or E2E_DISPLAY_FILE names
#                            the server); needs LIAISON (the program) and
#                            LIAISON_REGISTRY (the store's path)
#   e2e.sh list              the names of the cases
#
# The store is the build's own (configured inside the build folder): every
# case writes it afresh, or removes it, before the run.
#
# A failed case keeps its folder (named in the report); E2E_KEEP=1 keeps every
# case's folder.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../lib/screen.sh
source "$here/../lib/screen.sh"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"
# shellcheck source=../lib/table.sh
source "$here/../lib/table.sh"
run_timeout=${E2E_TIMEOUT:-60}  # seconds for one run of the program (a loaded machine is slow)

# --- The case table ----------------------------------------------------------

tables=("$here/../lib/startup_cases.sh" "$here/cases.sh")
# shellcheck disable=SC2034 # read by table.sh
row_defaults=([folder]=app [app]=companion [ini]=none [reg]=none [exit]=0
  [ini_after]=same [reg_after]=same [started]=no [answer]="" [stderr]="" [display]=""
  [mode]="" [after]="" [link]="" [folder_mode]="" [read_only]="")

# --- Helpers -------------------------------------------------------------------

# A display name where no X server listens.
unused_display() {
  local n
  for ((n = 99; n < 200; n++)); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { echo ":$n"; return; }
  done
  echo ":199"
}

# --- One case ------------------------------------------------------------------

run_case() {
  wanted=$1
  table_case "$wanted" "${tables[@]}" || { echo "no case named $wanted" >&2; return 2; }
  [[ -n ${row[after]} ]] || row[after]=${row[mode]}
  : "${LIAISON:?the program to test}" "${LIAISON_REGISTRY:?the registry store}"
  if [[ -n ${E2E_DISPLAY_FILE:-} ]]; then
    DISPLAY=$(<"$E2E_DISPLAY_FILE") || return 2
    export DISPLAY
  fi

  failed=0
  local dir ini app
  root=$(mktemp -d "${TMPDIR:-/tmp}/liaison-e2e.XXXXXX") || return 2
  mkdir -p "$root/cwd"
  dir=$root/${row[folder]}
  mkdir -p "$dir"
  cp -- "$LIAISON" "$dir/liaison"
  ini=$dir/liaison.ini
  app=$dir/${row[app]}
  local ini_kind=""
  if [[ ${row[link]} == nobody ]]; then
    # Another user's link to a file that only root may read and write.
    put "$root/secret.ini" "${row[ini]}"
    chmod 600 "$root/secret.ini"
    ln -s "$root/secret.ini" "$ini"
    chown -h nobody "$ini"
  else
    case ${row[ini]} in
      # Something in the link file's place that cannot be read as one.
      folder) mkdir -- "$ini" ;;
      fifo) mkfifo -- "$ini" ;;
      device) ln -s /dev/null "$ini" ;;
      big)
        printf '[APPLICATIONS]\nAPPLICATION_NAME=companion\n' >"$ini"
        truncate -s $((64 * 1024 * 1024 + 1)) "$ini"
        ;;
      *) put "$ini" "${row[ini]}" ;;
    esac
    case ${row[ini]} in
      folder | fifo | device | big) ini_kind=$(stat -c '%F %s %Y' -- "$ini") ;;
    esac
  fi
  [[ -z ${row[folder_mode]} ]] || chmod "${row[folder_mode]}" "$dir"
  # The companion records the file that was started; a program named by the
  # command's first word records that a shell or a split command ran instead.
  make_companion "$app"
  local word=${app%% *}
  if [[ $word != "$app" && ! -e $word && -d ${word%/*} ]]; then
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nprintf "%%s\\n" "$0" >>"%s/decoy.ran"\n' "$root" >"$word"
    chmod +x "$word"
  fi

  mkdir -p "$(dirname "$LIAISON_REGISTRY")"
  put "$LIAISON_REGISTRY" "${row[reg]}"
  local reg_expected=${row[reg_after]}
  [[ $reg_expected == same ]] && reg_expected=${row[reg]}
  local ini_expected=${row[ini_after]}
  [[ $ini_expected == same ]] && ini_expected=${row[ini]}

  local display=$DISPLAY
  if [[ ${row[display]} == none ]]; then
    display=$(unused_display)
  else
    xrandr -s "${row[mode]}" || { echo "cannot set the start mode ${row[mode]}" >&2; return 2; }
    [[ $(current_mode) == "${row[mode]}" ]] || { echo "start mode not in force" >&2; return 2; }
  fi

  # A read-only share: the program's folder is mounted read-only for the run
  # alone, in a mount namespace of its own, which even root cannot write; the
  # companion's record of its runs stays writable.
  local share=()
  if [[ ${row[read_only]} == yes ]]; then
    : >>"$dir/companion.ran"
    # shellcheck disable=SC2016 # expanded by the inner shell
    share=(unshare --mount --propagation private sh -c \
      'mount --bind "$1" "$1" && mount --bind "$1/companion.ran" "$1/companion.ran" &&
       mount -o remount,ro,bind "$1" && shift && exec "$@"' sh "$dir")
  fi
  # The program runs from another folder: it must find its files beside itself.
  (cd "$root/cwd" && DISPLAY=$display exec "${share[@]}" timeout -k 2 "$run_timeout" "$dir/liaison") \
    >"$root/stdout" 2>"$root/stderr" &
  pid=$!
  if [[ -n ${row[answer]} ]]; then
    local window
    if window=$(find_window "${row[answer]}" 30 "$pid"); then
      answer_with_return "$window" || fail "the window \"${row[answer]}\" did not close on Return"
    else
      fail "no window titled \"${row[answer]}\" appeared"
    fi
  fi
  wait "$pid"
  local status=$?

  # What a user sees afterwards.
  ((status != 124 && status != 137)) || fail "the program did not end within ${run_timeout}s"
  if [[ ${row[exit]} == fail ]]; then
    ((status != 0)) || fail "exit status 0, expected a failure"
  else
    [[ $status == "${row[exit]}" ]] || fail "exit status $status, expected ${row[exit]}"
  fi
  if [[ ${row[display]} != none ]]; then
    local mode
    mode=$(current_mode)
    [[ $mode == "${row[after]}" ]] || fail "mode afterwards $mode, expected ${row[after]}"
  fi
  if [[ -n $ini_kind ]]; then
    [[ $(stat -c '%F %s %Y' -- "$ini") == "$ini_kind" ]] ||
      fail "the link file's place changed: $ini_kind, now $(stat -c '%F %s %Y' -- "$ini")"
  else
    expect_file "$ini" "$ini_expected" "link file"
  fi
  if [[ -n ${row[link]} ]]; then
    [[ -L $ini ]] || fail "the link file is no longer a symbolic link"
    [[ $(stat -c %a "$root/secret.ini") == 600 ]] || fail "the linked file's mode changed"
    # Nothing left beside either file (a lock or temporary file).
    local names
    names=$(cd "$dir" && ls -A | grep -vx companion.ran | tr '\n' ' ')
    [[ $names == "${row[app]} liaison liaison.ini " ]] || fail "files beside the link: $names"
    names=$(cd "$root" && ls -A | tr '\n' ' ')
    [[ $names == "${row[folder]} cwd secret.ini stderr stdout " ]] ||
      fail "files beside the linked file: $names"
  fi
  expect_file "$LIAISON_REGISTRY" "$reg_expected" "registry store"

  # The program does not wait for the companion: every start has happened
  # once nothing started from the case's folder runs any more.
  wait_no_process "$root" 10 || fail "programs of the case still run: $(processes_with "$root")"
  if [[ ${row[started]} == yes ]]; then
    if [[ ! -s $dir/companion.ran ]]; then
      fail "the companion did not run"
    elif ! cmp -s "$dir/companion.ran" <(printf '%s\n' "$app"); then
      fail "the companion ran other than once as \"$app\": $(cat "$dir/companion.ran")"
    fi
  else
    [[ ! -s $dir/companion.ran ]] || fail "the companion ran: $(cat "$dir/companion.ran")"
  fi
  [[ ! -e $root/decoy.ran ]] || fail "a program named by the first word ran: $(cat "$root/decoy.ran")"

  local text errors
  errors=$(<"$root/stderr")
  if [[ -z ${row[stderr]} ]]; then
    [[ -z $errors ]] || fail "unexpected standard error: $errors"
  else
    local -a texts
    IFS='|' read -r -a texts <<<"${row[stderr]}"
    for text in "${texts[@]}"; do
      text=${text//\{INI\}/$ini}
      text=${text//\{DISPLAY\}/$display}
      [[ $errors == *"$text"* ]] || fail "standard error lacks \"$text\": $errors"
    done
  fi

  if ((failed)); then
    echo "case $wanted in $root" >&2
    echo "--- stdout:" >&2
    cat "$root/stdout" >&2
    echo "--- stderr:" >&2
    echo "$errors" >&2
    return 1
  fi
  echo "ok: $wanted"
}

case ${1:-} in
  run)
    root=""
    run_case "${2:?case name}"
    rc=$?
    end_case_folder "$rc" "${E2E_KEEP:-}"
    exit "$rc"
    ;;
  list) table_names "${tables[@]}" ;;
  *)
    echo "usage: $0 run CASE | list" >&2
    exit 2
    ;;
esac
