# shellcheck shell=bash
# What the harnesses that run the program share: how a check fails, the
# checks of its link file and of the companion's runs, whether its processes
# still run, the choice of a case and the end of its folder. Source it; it
# defines functions only, and `failed`. The checks of the link file and of the
# companion need `dir` (the program's folder); end_case_folder needs `root`
# (the case's folder).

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

# The link file holds exactly the printf %b text $1.
expect_link() {
  if ! cmp -s "$dir/liaison.ini" <(printf '%b' "$1"); then
    fail "$2: the link file differs"
    echo "  expected bytes:" >&2
    printf '%b' "$1" | od -c | sed 's/^/    /' >&2
    echo "  actual bytes:" >&2
    od -c "$dir/liaison.ini" | sed 's/^/    /' >&2
  fi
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

# The companion that a case puts beside the program, file $1: it records the
# file that was started, one line a run, in companion.ran beside itself.
make_companion() {
  # shellcheck disable=SC2016 # expanded by the companion itself
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" >>"${0%%/*}/companion.ran"\n' >"$1" && chmod +x "$1"
}

# The script's argument $1: "list" prints the names of the cases (the
# functions case_*) and ends the script; anything but a case's name ends it
# with the usage and status 2.
choose_case() {
  if [[ ${1:-} == list ]]; then
    declare -F | sed -n 's/^declare -f case_//p'
    exit 0
  fi
  if [[ -z ${1:-} ]] || ! declare -F "case_$1" >/dev/null; then
    echo "usage: $0 CASE | list" >&2
    exit 2
  fi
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
