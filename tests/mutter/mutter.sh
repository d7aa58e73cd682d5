#!/usr/bin/env bash
# The GNOME display layer against a real mutter: each case starts its own
# session (tests/mutter/session.sh: the test X server, mutter nested on it,
# a private D-Bus session, the test user), drives the layer through
# liaison_mutter_probe as that user, and reads the result from mutter itself
# (GetCurrentState through gdbus, which shares no code with the layer) and
# from what an X client sees on mutter's Xwayland.
#
#   mutter.sh run CASE     (PROBE names liaison_mutter_probe; root)
#   mutter.sh list         the names of the cases
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=session.sh
source "$here/session.sh"
# shellcheck source=../lib/case.sh
source "$here/../lib/case.sh"

# Bound, in seconds, of a probe run: well above the layer's own bounds.
PROBE_BOUND=40

# Runs the probe as the test user in the session; its output in $out, its
# standard error in $err, its exit status in $rc.
probe() {
  local file
  file=$(mktemp)
  out=$(mutter_session_run timeout "$PROBE_BOUND" "$PROBE" "$@" 2>"$file")
  rc=$?
  err=$(<"$file")
  rm -f -- "$file"
  echo "probe $*: rc=$rc out=[$out] err=[$err]"
  ((rc != 124)) || abort "the probe ($*) did not end within $PROBE_BOUND s"
}

# --- What mutter itself says --------------------------------------------------

state() {
  mutter_state || abort "mutter does not answer GetCurrentState"
}

# The calls made to mutter's display service, as dbus-monitor logs them in
# the order the bus handled them, in $calls_log.
calls_start() {
  calls_log="$MUTTER_SESSION_DIR/calls.log"
  mutter_session_run dbus-monitor --session "type='method_call',path='/org/gnome/Mutter/DisplayConfig'" \
    >"$calls_log" 2>&1 &
  calls_monitor=$!
  calls_settle
}

# Returns once every call made so far is in the log: a ping sent now comes
# after them.
calls_settle() {
  local deadline=$((SECONDS + 20)) pings
  pings=$(grep -c "member=Ping" "$calls_log")
  until mutter_session_run timeout 10 gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig --method org.freedesktop.DBus.Peer.Ping \
    >/dev/null 2>&1 && (($(grep -c "member=Ping" "$calls_log") > pings)); do
    ((SECONDS < deadline)) || abort "dbus-monitor does not log the calls to mutter"
    sleep 0.05
  done
}

# How many configurations have been applied so far.
applies() {
  calls_settle
  grep -c "member=ApplyMonitorsConfig" "$calls_log"
}

# The current mode of connector $1 ("1024x768@60.000"), or nothing when off.
current_of() {
  local text chunk
  text=$(state)
  # One chunk per monitor, each starting at its connector.
  chunk=$(printf '%s' "$text" | sed "s/(('/\n/g" | grep "^$1'" | head -n 1)
  [[ $chunk =~ \(\'([^\']*)\',[^\(\)]*\{\'is-current\':\ \<true\> ]] && echo "${BASH_REMATCH[1]}"
}

# The place of the logical monitor that shows connector $1, as "X,Y".
place_of() {
  local text
  text=$(state)
  [[ $text =~ \((-?[0-9]+),\ (-?[0-9]+),\ [0-9.]+,\ (uint32\ )?[0-9]+,\ (true|false),\ \[\(\'$1\' ]] &&
    echo "${BASH_REMATCH[1]},${BASH_REMATCH[2]}"
}

# What the probe's query should print for connector $1, from mutter's state.
expected_query() {
  local id width height rate
  id=$(current_of "$1")
  [[ $id =~ ^([0-9]+)x([0-9]+)@([0-9.]+)$ ]] || abort "no current mode of $1 in mutter's state"
  width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}
  rate=$(printf '%.0f' "${BASH_REMATCH[3]}")
  echo "$1 ${width}x${height}x32@$rate"
}

# The screen size that X clients of mutter's Xwayland see, as WxH.
xwayland_size() {
  mutter_session_run xrandr --current 2>/dev/null |
    sed -n 's/.* current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'
}

_xwayland_is() {
  [[ $(xwayland_size) == "$1" ]]
}

# Waits up to $2 seconds for Xwayland's screen to be $1.
wait_for_xwayland() {
  wait_until "$2" _xwayland_is "$1" || abort "Xwayland shows $(xwayland_size), not $1"
}

expect_status() {
  [[ $out == "status $1" ]] || abort "expected status $1, got [$out] ($err)"
}

expect_mode() {
  local mode
  mode=$(current_of "$1")
  [[ $mode == "$2" ]] || abort "mutter shows $1 at [$mode], not $2"
}

session() {
  mutter_session_start "$@" || abort "cannot start the mutter session"
}

# --- Cases --------------------------------------------------------------------

# The query reports the current mode of the primary monitor as mutter lists
# it, whatever mode that is.
case_query_matches_mutter() {
  local modes
  for modes in "800x600:1024x768:1280x1024" "1280x1024@75:1024x768:800x600"; do
    session "$modes"
    probe query
    ((rc == 0)) || abort "the query failed ($err)"
    [[ $out == "$(expected_query LVDS1)" ]] || abort "query [$out], mutter [$(expected_query LVDS1)]"
    mutter_session_stop
  done
}

# A change to 1024x768 has taken effect in mutter when it returns, Xwayland's
# clients follow, and the change back restores 800x600.
case_switch_and_back() {
  session
  calls_start
  probe change 1024 768
  expect_status 0
  expect_mode LVDS1 1024x768@60.000
  (($(applies) == 1)) || abort "the change was not one ApplyMonitorsConfig call"
  # The call's arguments, one a line: the serial, then the method.
  [[ $(grep -A2 "member=ApplyMonitorsConfig" "$calls_log" | sed -n 3p) =~ ^\ *uint32\ 1$ ]] ||
    abort "the change was not applied with the temporary method"
  wait_for_xwayland 1024x768 20
  probe query
  [[ $out == "LVDS1 1024x768x32@60" ]] || abort "query after the change: [$out]"
  probe change 800 600
  expect_status 0
  expect_mode LVDS1 800x600@60.000
  wait_for_xwayland 800x600 20
  # The mode already on show: nothing to apply.
  local before
  before=$(applies)
  probe set 800 600 60
  expect_status 0
  (($(applies) == before)) || abort "a change to the current mode reconfigured mutter"
}

# Of the modes of the asked size, the one whose rate is closest to the asked one.
case_closest_refresh() {
  session "800x600:1024x768@60:1024x768@75:1024x768@85"
  local asked expected
  while read -r asked expected; do
    probe set 1024 768 "$asked"
    expect_status 0
    expect_mode LVDS1 "$expected"
  done <<'TABLE'
72 1024x768@75.000
61 1024x768@60.000
100 1024x768@85.000
TABLE
}

# A size the monitor does not list, or another depth: kBadMode, and mutter's
# configuration is not touched.
case_bad_mode_touches_nothing() {
  session
  calls_start
  local args
  while read -r args; do
    # shellcheck disable=SC2086
    probe $args
    expect_status -2
    expect_mode LVDS1 800x600@60.000
    (($(applies) == 0)) || abort "mutter was asked to apply a configuration by [$args]"
  done <<'TABLE'
change 1280 1000
change 1024 768 16
change 1024 768 24
set 1600 1200 60
set 0 0 60
TABLE
}

# With a second monitor to the right, it moves along with the display's new
# width and keeps its own mode.
case_neighbour_follows() {
  session "800x600:1024x768" 2
  [[ $(place_of LVDS2) == "800,0" ]] || abort "unexpected start layout: LVDS2 at $(place_of LVDS2)"
  probe change 1024 768
  expect_status 0
  expect_mode LVDS1 1024x768@60.000
  expect_mode LVDS2 800x600@60.000
  [[ $(place_of LVDS2) == "1024,0" ]] || abort "LVDS2 is at $(place_of LVDS2), not 1024,0"
  probe change 800 600
  expect_status 0
  [[ $(place_of LVDS2) == "800,0" ]] || abort "LVDS2 is at $(place_of LVDS2), not 800,0"
}

# Two monitors that mirror one region must keep one size: mutter refuses
# the change of one of them, the layer returns a failure status other than
# kBadMode, and nothing changes.
case_refused_change() {
  session "800x600:1024x768" 2
  mutter_session_run gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig \
    --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig "$(state | sed -n 's/^(uint32 \([0-9]*\),.*/\1/p')" 1 \
    "[(0, 0, 1.0, 0, true, [('LVDS1', '800x600@60.000', @a{sv} {}), ('LVDS2', '800x600@60.000', @a{sv} {})])]" \
    "@a{sv} {}" >/dev/null || abort "cannot mirror the two monitors"
  probe change 1024 768
  [[ $out =~ ^status\ (-?[0-9]+)$ ]] || abort "no status: [$out]"
  local status=${BASH_REMATCH[1]}
  ((status != 0 && status != -2)) || abort "status $status for a refused change"
  [[ $err == *refused* ]] || abort "no reason given: [$err]"
  expect_mode LVDS1 800x600@60.000
  expect_mode LVDS2 800x600@60.000
}

# A compositor that stops answering: the query ends at the layer's bound with
# an error, and the change does not hang either.
case_compositor_hangs() {
  session
  kill -STOP "$MUTTER_PID"
  local start=$SECONDS
  probe query
  ((rc == 2)) || abort "query on a hung mutter: rc $rc"
  [[ $err == *"did not report"* ]] || abort "no reason given: [$err]"
  probe change 1024 768
  ((rc == 2)) || abort "change on a hung mutter: rc $rc"
  echo "both runs ended after $((SECONDS - start)) s"
  kill -CONT "$MUTTER_PID"
  # Once it answers again, nothing was changed behind the launcher's back.
  expect_mode LVDS1 800x600@60.000
}

# The compositor, or the whole bus, goes away while the layer waits for its
# answer: an error, at once rather than at the bound. With no compositor on
# the bus at all, the layer says it is not a GNOME session.
case_compositor_goes_away() {
  local victim
  for victim in mutter bus; do
    session
    local watch="$MUTTER_SESSION_DIR/watch.log"
    mutter_session_run dbus-monitor --session "type='method_call',member='GetCurrentState'" \
      >"$watch" 2>&1 &
    local monitor=$!
    wait_for_file_text "$watch" "NameAcquired\|NameLost\|signal" 20 || abort "dbus-monitor did not start"
    kill -STOP "$MUTTER_PID"
    local file
    file=$(mktemp)
    mutter_session_run timeout "$PROBE_BOUND" "$PROBE" query >/dev/null 2>"$file" &
    local runner=$!
    wait_for_file_text "$watch" "member=GetCurrentState" 20 || abort "the probe did not ask mutter"
    local start=$SECONDS
    if [[ $victim == mutter ]]; then
      kill -KILL "$MUTTER_PID"
    else
      kill -KILL "$MUTTER_BUS_PID"
    fi
    wait "$runner"
    rc=$?
    echo "$victim gone: rc=$rc after $((SECONDS - start)) s: $(<"$file")"
    ((rc == 2)) || abort "rc $rc when $victim went away"
    ((SECONDS - start < 5)) || abort "the error came only at the bound"
    rm -f -- "$file"
    kill "$monitor" 2>/dev/null
    wait "$monitor" 2>/dev/null
    if [[ $victim == mutter ]]; then
      probe query
      ((rc == 3)) || abort "rc $rc with no mutter on the bus"
    fi
    mutter_session_stop
  done
}

_file_holds() {
  grep -q "$2" "$1" 2>/dev/null
}

# Waits up to $3 seconds for file $1 to hold a line matching $2.
wait_for_file_text() {
  wait_until "$3" _file_holds "$1" "$2"
}

case ${1:-} in
  run)
    name=${2:-}
    choose_case "$name"
    : "${PROBE:?PROBE must name liaison_mutter_probe}"
    trap mutter_session_stop EXIT
    "case_$name"
    echo "PASS: $name"
    ;;
  list) choose_case list ;;
  *)
    echo "usage: $0 run CASE | list" >&2
    exit 2
    ;;
esac
