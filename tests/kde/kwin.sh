# shellcheck shell=bash
# The project's test compositor for KDE Plasma: KWin on its virtual backend
# (outputs Virtual-0, Virtual-1, ... each listing one mode, the start size),
# with Xwayland, in a D-Bus session of its own. KWin runs as the tests' own
# unprivileged account, liaison-kde, created here when it is missing, with a
# private runtime folder owned by that account. Debian's kwin_wayland
# carries a file capability that a container may not grant ("Operation not
# permitted"): the session runs a plain copy of it, which has none, kept in
# KWIN_COPY_DIR (default: the state folder). Source it:
#
#   kwin_start W H [OUTPUTS [SCALE]] || exit 1  # exports WAYLAND_DISPLAY,
#   trap kwin_stop EXIT                         # XDG_RUNTIME_DIR, DISPLAY
#                                               # (its Xwayland), KWIN_BUS
#                                               # and LIAISON_KWIN_DIR
#   kwin_as_user CMD...      runs CMD as the account, in the session
#   kwin_outputs             "NAME WxH@Hz logical WxH scale S at X,Y
#                            priority P", one line an output that is on
#                            (kscreen-doctor -o; the mode in the device's
#                            pixels)
#   kwin_doctor SETTING...   kscreen-doctor's settings, such as
#                            output.Virtual-1.priority.1
#
# KWin runs the ready script once Xwayland is up; the script writes the
# session's settings to a file, which marks the session ready.

readonly KWIN_USER=liaison-kde
# Bound, in seconds, of the session's start and of each kscreen-doctor.
readonly KWIN_START_BOUND=60
readonly KWIN_DOCTOR_BOUND=20

_kwin_alive() {
  local state
  [[ -r /proc/$1/stat ]] || return 1
  state=$(sed 's/^.*) \(.\).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

kwin_as_user() {
  setpriv --reuid="$KWIN_USER" --regid="$KWIN_USER" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$LIAISON_KWIN_DIR/home" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_STATE_HOME="$LIAISON_KWIN_DIR/home/state" LANG=C.UTF-8 \
    WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" DISPLAY="${DISPLAY:-}" \
    DBUS_SESSION_BUS_ADDRESS="${KWIN_BUS:-}" "$@"
}

_kwin_doctor() {
  kwin_as_user QT_QPA_PLATFORM=wayland KSCREEN_BACKEND_INPROCESS=1 \
    timeout "$KWIN_DOCTOR_BOUND" kscreen-doctor "$@" 2>&1 | sed 's/\x1b\[[0-9;]*m//g'
}

kwin_doctor() {
  local text
  text=$(_kwin_doctor "$@") || { printf '%s\n' "$text" >&2; return 1; }
}

kwin_outputs() {
  local text
  text=$(_kwin_doctor -o) || return 1
  # Output: 1 Virtual-0 enabled connected priority 1 Unknown Modes: 0:1280x1024@60*!
  #   Geometry: 0,0 1280x1024 Scale: 1 Rotation: 1 ...
  printf '%s\n' "$text" | sed -n \
    's/^Output: [0-9]* \([^ ]*\) enabled .*priority \([0-9]*\) .*[: ]\([0-9]*x[0-9]*@[0-9.]*\)\*.*Geometry: \([0-9-]*,[0-9-]*\) \([0-9]*x[0-9]*\) Scale: \([0-9.]*\) .*$/\1 \3 logical \5 scale \6 at \4 priority \2/p'
}

# kwin_start W H [OUTPUTS [SCALE]]: a session whose OUTPUTS outputs (default
# 1) each show a W x H mode (the device's pixels) at SCALE (default 1).
kwin_start() {
  local width=$1 height=$2 count=${3:-1} scale=${4:-1}
  if [[ $EUID -ne 0 ]]; then
    echo "kwin: the tests' compositor account is made and used as root" >&2
    return 1
  fi
  if ! id "$KWIN_USER" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$KWIN_USER" || return 1
  fi
  LIAISON_KWIN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/liaison-kwin.XXXXXX") || return 1
  export LIAISON_KWIN_DIR
  chmod 755 "$LIAISON_KWIN_DIR"
  export XDG_RUNTIME_DIR=$LIAISON_KWIN_DIR/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR" "$LIAISON_KWIN_DIR/home"
  chown "$KWIN_USER:" "$XDG_RUNTIME_DIR" "$LIAISON_KWIN_DIR/home"
  local copy_dir=${KWIN_COPY_DIR:-$LIAISON_KWIN_DIR}
  mkdir -p "$copy_dir"
  if [[ ! -x $copy_dir/kwin_wayland ]] || ! cmp -s /usr/bin/kwin_wayland "$copy_dir/kwin_wayland"; then
    cp /usr/bin/kwin_wayland "$copy_dir/kwin_wayland.$$" &&
      mv "$copy_dir/kwin_wayland.$$" "$copy_dir/kwin_wayland" || return 1
  fi
  chmod 755 "$copy_dir/kwin_wayland"
  # shellcheck disable=SC2016 # expanded by the ready script's shell
  printf '#!/bin/sh\nprintf "%%s\\n" "$DISPLAY" "$WAYLAND_DISPLAY" "$DBUS_SESSION_BUS_ADDRESS" >"$XDG_RUNTIME_DIR/ready.tmp" && mv "$XDG_RUNTIME_DIR/ready.tmp" "$XDG_RUNTIME_DIR/ready"\n' \
    >"$LIAISON_KWIN_DIR/ready.sh"
  chmod 755 "$LIAISON_KWIN_DIR/ready.sh"
  unset WAYLAND_DISPLAY DISPLAY KWIN_BUS
  local socket=kwin-liaison-${LIAISON_KWIN_DIR##*.}

  # Its own session of processes: stopping it ends Xwayland and the bus.
  setsid setpriv --reuid="$KWIN_USER" --regid="$KWIN_USER" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$LIAISON_KWIN_DIR/home" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    dbus-run-session -- "$copy_dir/kwin_wayland" --virtual --xwayland --no-lockscreen \
    --no-global-shortcuts --no-kactivities --socket "$socket" --width "$width" \
    --height "$height" --output-count "$count" --scale "$scale" "$LIAISON_KWIN_DIR/ready.sh" \
    </dev/null >"$LIAISON_KWIN_DIR/kwin.log" 2>&1 &
  echo $! >"$LIAISON_KWIN_DIR/pid"
  local pid=$! deadline=$((SECONDS + KWIN_START_BOUND))
  until [[ -s $XDG_RUNTIME_DIR/ready ]]; do
    if ! _kwin_alive "$pid" || ((SECONDS >= deadline)); then
      echo "kwin: the session did not start; its log:" >&2
      cat "$LIAISON_KWIN_DIR/kwin.log" >&2
      kwin_stop
      return 1
    fi
    sleep 0.05
  done
  local lines
  mapfile -t lines <"$XDG_RUNTIME_DIR/ready"
  export DISPLAY=${lines[0]} WAYLAND_DISPLAY=${lines[1]} KWIN_BUS=${lines[2]}
  # Root's X clients (the tests' xdotool) may use its Xwayland.
  if ! kwin_as_user xhost +si:localuser:root >/dev/null; then
    echo "kwin: Xwayland on $DISPLAY does not answer" >&2
    kwin_stop
    return 1
  fi
}

# Ends the session of $1 (a state folder; default $LIAISON_KWIN_DIR) and
# everything it started, and removes the folder.
kwin_stop() {
  local dir=${1:-${LIAISON_KWIN_DIR:-}} pid i
  [[ -n $dir && -d $dir ]] || return 0
  if [[ -r $dir/pid ]]; then
    pid=$(<"$dir/pid")
    if _kwin_alive "$pid"; then
      kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
      for ((i = 0; i < 100; i++)); do
        _kwin_alive "$pid" || break
        sleep 0.05
      done
    fi
    kill -KILL -- "-$pid" 2>/dev/null
  fi
  rm -rf -- "$dir"
}
