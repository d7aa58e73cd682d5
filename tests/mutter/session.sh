#!/usr/bin/env bash
# A GNOME compositor for tests: mutter nested on the project's test X server
# (scripts/lib/xserver.sh), in a private D-Bus session, run by an
# unprivileged test user with a private runtime folder. Source it (bash,
# as root); it defines functions only.
#
#   mutter_session_start [MODES [MONITORS]] || exit 1
#   trap mutter_session_stop EXIT
#   mutter_session_run COMMAND...      # runs as the test user, in the session
#
# MODES is the monitors' mode list (default "800x600:1024x768:1280x1024"; the
# first is the one on show), MONITORS how many monitors (default 1), named
# LVDS1, LVDS2, ... Two variables shape the session further:
#   MUTTER_SESSION_LAYOUT  "logical": mutter's experimental
#                          scale-monitor-framebuffer is on (set in a settings
#                          key file of the session's own), so that logical
#                          monitors measure in logical pixels (mode size /
#                          scale) and take fractional scales; else (default)
#                          they measure in the mode's pixels
#   MUTTER_SESSION_SCALES  the monitors' scales at the start, "S1,S2,..."
#                          (mutter's dummy monitors take 1 or 2)
# Once it is up, the session's service
# org.gnome.Mutter.DisplayConfig answers and these are exported:
#   MUTTER_SESSION_DIR   the runtime folder (XDG_RUNTIME_DIR), with mutter.log
#   MUTTER_USER          the test user
#   MUTTER_PID           mutter's process
#   MUTTER_BUS           the session bus (DBUS_SESSION_BUS_ADDRESS)
#   MUTTER_BUS_PID       the session's bus daemon
#   MUTTER_X_DISPLAY     mutter's Xwayland (":N")
#   MUTTER_XAUTHORITY    the key file an X client needs for it
# mutter_session_run hands a command all of them as DBUS_SESSION_BUS_ADDRESS,
# XDG_RUNTIME_DIR, WAYLAND_DISPLAY, DISPLAY and XAUTHORITY.
# mutter_session_stop ends mutter, Xwayland, the bus and the X server, and
# removes the runtime folder.

_mutter_session_lib="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../../scripts/lib/xserver.sh
source "$_mutter_session_lib/../../scripts/lib/xserver.sh"
# shellcheck source=../lib/wait.sh
source "$_mutter_session_lib/../lib/wait.sh"

MUTTER_USER=${MUTTER_USER:-liaison-test}
# Bounds, in seconds, of the waits for the session to come up and go down.
MUTTER_START_BOUND=${MUTTER_START_BOUND:-60}
MUTTER_STOP_BOUND=${MUTTER_STOP_BOUND:-10}

# The tests' own account: no home, no login.
_mutter_user() {
  id "$MUTTER_USER" >/dev/null 2>&1 && return 0
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    "$MUTTER_USER" || {
    echo "mutter session: cannot create the test user $MUTTER_USER" >&2
    return 1
  }
}

# Runs a command as the test user with the session's environment.
mutter_session_run() {
  runuser -u "$MUTTER_USER" -- env -i PATH=/usr/bin:/bin HOME="$MUTTER_SESSION_DIR" \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="$MUTTER_SESSION_DIR" \
    DBUS_SESSION_BUS_ADDRESS="$MUTTER_BUS" WAYLAND_DISPLAY=wayland-0 \
    DISPLAY="$MUTTER_X_DISPLAY" XAUTHORITY="$MUTTER_XAUTHORITY" "$@"
}

# GetCurrentState as mutter answers it, in gdbus's text form.
mutter_state() {
  mutter_session_run timeout 10 gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
    --object-path /org/gnome/Mutter/DisplayConfig \
    --method org.gnome.Mutter.DisplayConfig.GetCurrentState
}

mutter_session_start() {
  local modes=${1:-800x600:1024x768:1280x1024} monitors=${2:-1}
  if [[ $EUID -ne 0 ]]; then
    echo "mutter session: needs root (the test X server and the test user)" >&2
    return 1
  fi
  _mutter_user || return 1
  xserver_start || return 1
  local host_display=$DISPLAY dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/liaison-mutter.XXXXXX") || { xserver_stop; return 1; }
  chmod 0700 "$dir"
  chown "$MUTTER_USER:" "$dir"
  export MUTTER_SESSION_DIR=$dir MUTTER_BUS="" MUTTER_X_DISPLAY="" MUTTER_XAUTHORITY=""
  export MUTTER_PID="" MUTTER_BUS_PID=""

  # Inside the private bus: note the bus and the process that becomes mutter.
  cat >"$dir/session" <<'INNER'
#!/bin/sh
echo "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/bus.address"
echo "$$" >"$XDG_RUNTIME_DIR/mutter.pid"
exec mutter --nested --wayland
INNER
  chmod 0755 "$dir/session"
  # mutter's settings come from a key file of the session's own, never from
  # the machine's or a user's settings.
  mkdir -p "$dir/config/glib-2.0/settings"
  if [[ ${MUTTER_SESSION_LAYOUT:-} == logical ]]; then
    printf '[org/gnome/mutter]\nexperimental-features=[%s]\n' "'scale-monitor-framebuffer'" \
      >"$dir/config/glib-2.0/settings/keyfile"
  fi
  chown -R "$MUTTER_USER:" "$dir/session" "$dir/config"
  local scales=()
  [[ -n ${MUTTER_SESSION_SCALES:-} ]] && scales=(MUTTER_DEBUG_DUMMY_MONITOR_SCALES="$MUTTER_SESSION_SCALES")
  runuser -u "$MUTTER_USER" -- env -i PATH=/usr/bin:/bin HOME="$dir" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$dir" DISPLAY="$host_display" \
    XDG_CONFIG_HOME="$dir/config" GSETTINGS_BACKEND=keyfile "${scales[@]}" \
    MUTTER_DEBUG_DUMMY_MODE_SPECS="$modes" MUTTER_DEBUG_NUM_DUMMY_MONITORS="$monitors" \
    dbus-run-session -- "$dir/session" </dev/null >"$dir/mutter.log" 2>&1 &
  echo $! >"$dir/runner.pid"

  local deadline=$((SECONDS + MUTTER_START_BOUND)) auth
  while :; do
    if [[ -z $MUTTER_BUS && -s $dir/bus.address && -s $dir/mutter.pid ]]; then
      MUTTER_BUS=$(<"$dir/bus.address")
      MUTTER_PID=$(<"$dir/mutter.pid")
    fi
    if [[ -z $MUTTER_X_DISPLAY ]]; then
      MUTTER_X_DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$dir/mutter.log")
    fi
    auth=$(compgen -G "$dir/.mutter-Xwaylandauth.*" | head -n 1) || auth=""
    if [[ -n $MUTTER_BUS && -n $MUTTER_X_DISPLAY && -n $auth ]] && mutter_state >/dev/null 2>&1; then
      MUTTER_XAUTHORITY=$auth
      break
    fi
    if ! _xserver_alive "$(<"$dir/runner.pid")" || ((SECONDS >= deadline)); then
      echo "mutter session: mutter did not come up; its log:" >&2
      tail -n 30 "$dir/mutter.log" >&2
      mutter_session_stop
      return 1
    fi
    sleep 0.1
  done
  MUTTER_BUS_PID=$(mutter_session_run gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.DBus |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p') || MUTTER_BUS_PID=""
}

# Waits up to $2 seconds for process $1 to end.
_mutter_wait_end() {
  local deadline=$((SECONDS + $2))
  while _xserver_alive "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Ends process $1 (TERM, then KILL after the bound) if it still runs as the test user.
_mutter_end() {
  local pid=$1
  [[ -n $pid ]] && _xserver_alive "$pid" || return 0
  [[ $(stat -c %U "/proc/$pid" 2>/dev/null) == "$MUTTER_USER" ]] || return 0
  kill -CONT "$pid" 2>/dev/null
  kill -TERM "$pid" 2>/dev/null
  _mutter_wait_end "$pid" "$MUTTER_STOP_BOUND" || kill -KILL "$pid" 2>/dev/null
  _mutter_wait_end "$pid" "$MUTTER_STOP_BOUND"
}

# Safe under `set -e`, and in any state of a start.
mutter_session_stop() {
  local dir=${MUTTER_SESSION_DIR:-} children="" pid runner="" deadline
  if [[ -n $dir && -d $dir ]]; then
    [[ -s $dir/runner.pid ]] && runner=$(<"$dir/runner.pid")
    # A session still starting: its mutter is about to note its process.
    deadline=$((SECONDS + MUTTER_STOP_BOUND))
    while [[ -n $runner && ! -s $dir/mutter.pid ]] && _xserver_alive "$runner" &&
      ((SECONDS < deadline)); do
      sleep 0.05
    done
    if [[ -s $dir/mutter.pid ]]; then
      pid=$(<"$dir/mutter.pid")
      children=$(pgrep -P "$pid" 2>/dev/null | tr '\n' ' ') || children=""
      _mutter_end "$pid" || true
    fi
    # Xwayland and whatever else mutter started, then the bus (which
    # dbus-run-session ends by itself once mutter has gone).
    for pid in $children ${MUTTER_BUS_PID:-}; do _mutter_end "$pid" || true; done
    [[ -z $runner ]] || _mutter_wait_end "$runner" "$MUTTER_STOP_BOUND" || true
    rm -rf -- "$dir"
  fi
  unset MUTTER_SESSION_DIR MUTTER_BUS MUTTER_BUS_PID MUTTER_PID MUTTER_X_DISPLAY MUTTER_XAUTHORITY
  if [[ -n ${LIAISON_XSERVER_DIR:-} ]]; then xserver_stop || true; fi
  return 0
}
