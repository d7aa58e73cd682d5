# shellcheck shell=bash
# shellcheck disable=SC2034 # the globals set here are the harnesses' to read
# What the harnesses that run the program share: how a check fails, the
# checks of its link file and of the companion's runs, whether its processes
# still run, the choice of a case and the end of its folder. Source it; it
# defines functions only, and `failed`. The checks of the link file and of the
# companion need `dir` (the program's folder); end_case_folder needs `root`
# (the case's folder).

# shellcheck source=wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

failed=0

# A check that failed: the case goes on, and fails at its end.
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# A failure after which the case cannot go on.
abort() {
  fail "$@"
  exit 1
}

# File $1 holds exactly the printf %b text $2 ("none": there is no file);
# $3 says what it is.
expect_file() {
  local file=$1 expected=$2 what=$3
  if [[ $expected == none ]]; then
    [[ ! -e $file ]] || fail "$what: expected no file, found: $(od -c "$file" | head -20)"
    return
  fi
  if [[ ! -f $file ]]; then
    fail "$what: expected a file, there is none"
    return
  fi
  if ! cmp -s "$file" <(printf '%b' "$expected"); then
    fail "$what differs"
    echo "  expected bytes:" >&2
    printf '%b' "$expected" | od -c | sed 's/^/    /' >&2
    echo "  actual bytes:" >&2
    od -c "$file" | sed 's/^/    /' >&2
  fi
}

# The link file holds exactly the printf %b text $1; $2 says when.
expect_link() {
  expect_file "$dir/liaison.ini" "$1" "$2: the link file"
}

# The companion has run $1 times in all, each time as its own file. The
# program and what it started have ended.
expect_companion_ran() {
  local runs
  runs=$(grep -c . "$dir/companion.ran" 2>/dev/null)
  runs=${runs:-0}
  ((runs == $1)) || fail "$2: the companion ran $runs times, expected $1"
  if ((runs > 0)) && grep -qvxF -- "$dir/companion" "$dir/companion.ran"; then
    fail "$2: something else ran: $(cat "$dir/companion.ran")"
  fi
}

# True while a process of the process session $1 runs (a zombie counts as
# ended): the program started with setsid, and what it started.
session_alive() {
  ps -eo sid=,stat= | awk -v sid="$1" '$1 == sid && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# A fresh case folder `root` (its name from $1) holding the program's folder
# `dir` and an empty folder cwd to start the program from: the program $2 is
# copied into `dir` as $3, beside the link file holding the printf %b text $4.
new_case_folder() {
  root=$(mktemp -d "${TMPDIR:-/tmp}/liaison-$1.XXXXXX") || abort "no temporary folder"
  dir=$root/app
  mkdir -p "$dir" "$root/cwd"
  cp -- "$2" "$dir/$3"
  printf '%b' "$4" >"$dir/liaison.ini"
}

_program_ended() {
  ! process_runs "$pid"
}

_session_over() {
  ! session_alive "$1"
}

# wait_end SECONDS [SESSION]: waits up to SECONDS for the program (process
# `pid`) to end, its exit status then in `status`; false, with status
# "timeout", when it runs on. With SESSION, the process session that the
# program and the companion it started share (or "@FILE", a file holding its
# number, read once the program has ended): their end too, within 10 s more.
wait_end() {
  local session=${2:-}
  if ! wait_until "$1" _program_ended; then
    status=timeout
    return 1
  fi
  wait "$pid"
  status=$?
  pid=""
  if [[ $session == @* ]]; then
    session=$(<"${session#@}") || abort "the program's process session is not known"
  fi
  [[ -z $session ]] || wait_until 10 _session_over "$session" ||
    abort "what the program started still runs 10 s after its end"
}

# Ends the program (process `pid`) if it still runs, at a case's end.
stop_program() {
  if [[ -n $pid ]] && process_runs "$pid"; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  return 0
}

# The companion that a case puts beside the program, file $1: it records the
# file that was started, one line a run, in companion.ran beside itself.
make_companion() {
  # shellcheck disable=SC2016 # expanded by the companion itself
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" >>"${0%%/*}/companion.ran"\n' >"$1" && chmod +x "$1"
}

# The wizard's layout, from its table (WIZARD_PLACES names
# liaison_wizard_places), in pixels from the client area's top-left corner:
# places[NAME:INDEX]="left top width height" for each control; client_w and
# client_h, the client area's size; frame_left and frame_top, where the
# client area lies in the window's frame.
declare -A places
client_w=0 client_h=0 frame_left=0 frame_top=0
load_places() {
  local name index left top width height
  while read -r name index left top width height; do
    if [[ $name == window ]]; then
      client_w=$index client_h=$left frame_left=$top frame_top=$width
    else
      places[$name:$index]="$left $top $width $height"
    fi
  done < <("${WIZARD_PLACES:?where the controls lie}")
  if ((client_w == 0)) || [[ -z ${places[cmdSuiv:-1]:-} ]]; then
    abort "no layout from $WIZARD_PLACES"
  fi
}

# choose_case NAME [TABLE...]: NAME "list" prints the names of the cases (the
# functions case_*, then the cases of the tables, read with table.sh) and
# ends the script; anything but a case's name ends it with the usage and
# status 2. A case of a table is then in `row`.
choose_case() {
  local name=${1:-}
  shift
  if [[ $name == list ]]; then
    declare -F | sed -n 's/^declare -f case_//p'
    (($# == 0)) || table_names "$@"
    exit 0
  fi
  if [[ -n $name ]] && declare -F "case_$name" >/dev/null; then
    return 0
  fi
  if [[ -n $name ]] && (($# > 0)) && table_case "$name" "$@"; then
    return 0
  fi
  echo "usage: $0 CASE | list" >&2
  exit 2
}

# The case's folder at its end, with status $1: a failed case keeps it and
# says where it is, with the program's standard error; a passed one removes
# it unless $2 (the harness's setting to keep folders) is set.
end_case_folder() {
  local rc=$1 keep=${2:-}
  [[ -n $root && -d $root ]] || return 0
  if ((rc != 0)); then
    echo "case folder: $root" >&2
    if [[ -s $root/stderr ]]; then
      echo "--- the program's standard error:" >&2
      cat "$root/stderr" >&2
    fi
  elif [[ -z $keep ]]; then
    rm -rf -- "$root"
  fi
  return 0
}
