# Waiting helpers shared by the shell harnesses and scripts. Source it; it
# defines functions only. Every wait is for a condition, bounded by a limit
# in seconds (fractions allowed) that should be generous: a wait ends as soon
# as its condition holds, so a long limit costs nothing when all goes well.

# The time now in microseconds.
_wait_now_us() {
  local now=${EPOCHREALTIME/[.,]/}
  echo "$((10#$now))"
}

# Microseconds in $1 seconds ("2", "0.5", "25.75").
_wait_us_of() {
  local whole=${1%%.*} fraction=000000
  [[ $1 == *.* ]] && fraction=${1#*.}000000
  echo "$((10#${whole:-0} * 1000000 + 10#${fraction:0:6}))"
}

# wait_until SECONDS COMMAND [ARG...]: runs the command every 50 ms until it
# succeeds (status 0) or SECONDS have passed; the status is that of its last
# run, which comes at the limit at the latest.
wait_until() {
  local limit=$1 deadline
  shift
  deadline=$(($(_wait_now_us) + $(_wait_us_of "$limit")))
  while :; do
    "$@" && return 0
    (($(_wait_now_us) < deadline)) || break
    sleep 0.05
  done
  "$@"
}

# The state letter of process $1 (R, S, D, Z...); nothing when there is none.
_process_state() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 0
  line=${line##*) }
  echo "${line%% *}"
}

# True while a process runs (a zombie counts as ended).
process_runs() {
  local state
  state=$(_process_state "$1")
  [[ -n $state && $state != Z && $state != X ]]
}

# The ids of the processes whose command line holds the text $1 (the
# programs started from one test folder, say), one a line.
processes_with() {
  local file pid
  local -a args
  for file in /proc/[0-9]*/cmdline; do
    pid=${file#/proc/}
    pid=${pid%/cmdline}
    [[ $pid == "$BASHPID" ]] && continue
    mapfile -d '' args 2>/dev/null <"$file" || continue
    ((${#args[@]})) || continue
    [[ "${args[*]}" == *"$1"* ]] && echo "$pid"
  done
  return 0
}

_no_process_with() {
  [[ -z $(processes_with "$1") ]]
}

# wait_no_process TEXT SECONDS: waits until no process runs whose command
# line holds TEXT: a program and everything it started from its folder have
# ended. This is the moment after which a start that did not happen will not
# happen any more.
wait_no_process() {
  wait_until "$2" _no_process_with "$1"
}

# True when process $1 sleeps and every socket it holds has nothing left to
# read: it has handled all the input it was sent.
_process_idle() {
  local pid=$1 inodes
  [[ $(_process_state "$pid") == S ]] || return 1
  inodes=$(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l ' 2>/dev/null)
  [[ -n $inodes ]] || return 0
  # ss -x: Netid State Recv-Q Send-Q Local-address Local-inode Peer Peer-inode
  ss -xan 2>/dev/null | awk -v mine="$inodes" '
    BEGIN { n = split(mine, list, " "); for (i = 1; i <= n; i++) { gsub(/[^0-9]/, "", list[i]); own[list[i]] = 1 } }
    NR > 1 && ($6 in own) && $3 > 0 { busy = 1 }
    END { exit busy }'
}

# wait_idle PID SECONDS: waits until the program has handled everything that
# reached it: it sleeps with nothing to read on its sockets (its X
# connection among them) at three checks in a row. The moment for checking
# that an input (a key, a close request) did NOT make it act.
wait_idle() {
  local pid=$1 limit=$2 deadline calm=0
  deadline=$(($(_wait_now_us) + $(_wait_us_of "$limit")))
  while ((calm < 3)); do
    process_runs "$pid" || return 1
    if _process_idle "$pid"; then
      calm=$((calm + 1))
    else
      calm=0
    fi
    (($(_wait_now_us) < deadline)) || return 1
    sleep 0.02
  done
}
