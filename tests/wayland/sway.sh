#!/usr/bin/env bash
# The project's test compositor for wlroots desktops: sway on wlroots'
# headless backend (one output, HEADLESS-1, that takes any size), with
# Xwayland for the wizard's window. sway refuses to run as root: it runs as
# the tests' own unprivileged account, liaison-sway, created here when it is
# missing (the only change outside the state folder), with a private runtime
# folder owned by that account. Several compositors may run at once.
#
# As a library (bash):
#   source tests/wayland/sway.sh
#   sway_start [WxH] || exit 1   # exports WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
#                                # (SWAY_HEADLESS_OUTPUTS=N for N outputs)
#   trap sway_stop EXIT          # SWAYSOCK, DISPLAY (its Xwayland) and
#                                # LIAISON_SWAY_DIR
#   sway_mode                    # the output's current mode, WxH
#   sway_set_mode WxH
#
# As a command:
#   tests/wayland/sway.sh start [WxH] --state-file FILE
#   tests/wayland/sway.sh stop --state-file FILE
# start writes the state folder's path into FILE; `source "$(cat FILE)/env"`
# gives its settings. stop ends the compositor (and its Xwayland) and removes
# the folder and FILE.

readonly SWAY_USER=liaison-sway

_sway_alive() {
  local state
  [[ -r /proc/$1/stat ]] || return 1
  state=$(sed 's/^.*) \(.\).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

# Runs a command as the compositor's account, in its session's environment.
sway_as_user() {
  setpriv --reuid="$SWAY_USER" --regid="$SWAY_USER" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$LIAISON_SWAY_DIR/home" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" DISPLAY="${DISPLAY:-}" "$@"
}

# swaymsg as root, through the compositor's socket.
sway_msg() {
  swaymsg -s "$SWAYSOCK" "$@"
}

# The mode of the compositor's first output, as WxH ("" when it has none on).
sway_mode() {
  sway_msg -t get_outputs 2>/dev/null |
    jq -r '[.[] | select(.active)][0].current_mode | "\(.width)x\(.height)"' 2>/dev/null |
    grep -x '[0-9]*x[0-9]*'
}

sway_set_mode() {
  sway_msg output HEADLESS-1 mode "$1" >/dev/null && [[ $(sway_mode) == "$1" ]]
}

# Waits up to $2 seconds for the mode $1.
sway_wait_mode() {
  local deadline=$((SECONDS + $2))
  while [[ $(sway_mode) != "$1" ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

sway_start() {
  local mode=${1:-}
  if [[ $EUID -ne 0 ]]; then
    echo "sway: the tests' compositor account is made and used as root" >&2
    return 1
  fi
  if ! id "$SWAY_USER" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$SWAY_USER" || return 1
  fi
  LIAISON_SWAY_DIR=$(mktemp -d "${TMPDIR:-/tmp}/liaison-sway.XXXXXX") || return 1
  export LIAISON_SWAY_DIR
  chmod 755 "$LIAISON_SWAY_DIR"
  export XDG_RUNTIME_DIR=$LIAISON_SWAY_DIR/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR" "$LIAISON_SWAY_DIR/home"
  chown "$SWAY_USER:" "$XDG_RUNTIME_DIR" "$LIAISON_SWAY_DIR/home"
  printf 'xwayland enable\n' >"$LIAISON_SWAY_DIR/sway.conf"
  unset WAYLAND_DISPLAY DISPLAY SWAYSOCK

  # Its own session: stopping it ends Xwayland with it.
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    setsid setpriv --reuid="$SWAY_USER" --regid="$SWAY_USER" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$LIAISON_SWAY_DIR/home" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    WLR_HEADLESS_OUTPUTS="${SWAY_HEADLESS_OUTPUTS:-1}" \
    sway -c "$LIAISON_SWAY_DIR/sway.conf" </dev/null >"$LIAISON_SWAY_DIR/sway.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$LIAISON_SWAY_DIR/pid"

  # Ready when its control socket answers.
  local deadline=$((SECONDS + 20)) socket
  while :; do
    socket=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.$pid.sock" | head -n 1)
    if [[ -n $socket ]] && swaymsg -s "$socket" -t get_version >/dev/null 2>&1; then
      break
    fi
    if ! _sway_alive "$pid" || ((SECONDS >= deadline)); then
      echo "sway: the compositor did not start; its log:" >&2
      cat "$LIAISON_SWAY_DIR/sway.log" >&2
      sway_stop
      return 1
    fi
    sleep 0.05
  done
  export SWAYSOCK=$socket
  local name
  for name in "$XDG_RUNTIME_DIR"/wayland-*; do
    [[ $name == *.lock ]] || export WAYLAND_DISPLAY=${name##*/}
  done

  # Its Xwayland's display, as its programs see it; root's X clients may use it.
  # (One line: the compositor's command parser ends a command at a line's end.)
  # shellcheck disable=SC2016 # expanded by the compositor's shell
  sway_msg exec 'printf %s "$DISPLAY" >"$XDG_RUNTIME_DIR/display.tmp" && mv "$XDG_RUNTIME_DIR/display.tmp" "$XDG_RUNTIME_DIR/display"' >/dev/null
  while [[ ! -s $XDG_RUNTIME_DIR/display ]]; do
    if ((SECONDS >= deadline)); then
      echo "sway: no Xwayland display" >&2
      sway_stop
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY
  DISPLAY=$(<"$XDG_RUNTIME_DIR/display")
  if ! sway_as_user xhost +si:localuser:root >/dev/null; then
    echo "sway: Xwayland on $DISPLAY does not answer" >&2
    sway_stop
    return 1
  fi

  if [[ -n $mode ]] && ! sway_set_mode "$mode"; then
    echo "sway: cannot set the start mode $mode" >&2
    sway_stop
    return 1
  fi
  {
    printf 'export LIAISON_SWAY_DIR=%q\n' "$LIAISON_SWAY_DIR"
    printf 'export XDG_RUNTIME_DIR=%q\n' "$XDG_RUNTIME_DIR"
    printf 'export WAYLAND_DISPLAY=%q\n' "$WAYLAND_DISPLAY"
    printf 'export SWAYSOCK=%q\n' "$SWAYSOCK"
    printf 'export DISPLAY=%q\n' "$DISPLAY"
  } >"$LIAISON_SWAY_DIR/env"
}

# Ends the compositor of $1 (a state folder; default $LIAISON_SWAY_DIR) and
# everything it started, and removes the folder.
sway_stop() {
  local dir=${1:-${LIAISON_SWAY_DIR:-}} pid i
  [[ -n $dir && -d $dir ]] || return 0
  if [[ -r $dir/pid ]]; then
    pid=$(<"$dir/pid")
    if _sway_alive "$pid"; then
      kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
      for ((i = 0; i < 100; i++)); do
        _sway_alive "$pid" || break
        sleep 0.05
      done
    fi
    # Whatever of its session is left (Xwayland, programs it started).
    kill -KILL -- "-$pid" 2>/dev/null
  fi
  rm -rf -- "$dir"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -uo pipefail
  command=${1:-}
  shift || true
  mode="" state_file=""
  while (($#)); do
    case $1 in
      --state-file) state_file=$2; shift 2 ;;
      *) mode=$1; shift ;;
    esac
  done
  [[ -n $state_file ]] || { echo "usage: $0 start [WxH] --state-file FILE | stop --state-file FILE" >&2; exit 2; }
  case $command in
    start)
      if [[ -s $state_file ]]; then  # left by a run that did not clean up
        sway_stop "$(<"$state_file")"
      fi
      sway_start "$mode" || exit 1
      echo "$LIAISON_SWAY_DIR" >"$state_file"
      echo "sway on WAYLAND_DISPLAY=$WAYLAND_DISPLAY, Xwayland on DISPLAY=$DISPLAY"
      ;;
    stop)
      [[ -s $state_file ]] && sway_stop "$(<"$state_file")"
      rm -f -- "$state_file"
      ;;
    *) echo "usage: $0 start [WxH] --state-file FILE | stop --state-file FILE" >&2; exit 2 ;;
  esac
fi
