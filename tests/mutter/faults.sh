#!/usr/bin/env bash
# The GNOME display layer against a stand-in service (fake_service.cpp) on a
# private D-Bus session, for the faults that a real mutter cannot be made to
# show on cue. One case per behaviour of the stand-in: the change's status,
# the configurations the layer asked for (a change that did not show is
# taken back), the reason given, and how long the change took.
#
#   faults.sh run BEHAVIOUR   (PROBE and FAKE name the two programs)
set -uo pipefail
# shellcheck source=../lib/case.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/case.sh"
# shellcheck source=../lib/table.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/table.sh"

table=$(dirname "${BASH_SOURCE[0]}")/faults_cases.sh
# shellcheck disable=SC2034 # read by table.sh
row_defaults=([status]="" [modes]="" [reason]="" [most]="")

# Inside the private bus: one case.
inner() {
  local behaviour=$1
  table_case "$behaviour" "$table" || abort "no case $behaviour"
  local status=${row[status]} modes=${row[modes]} reason=${row[reason]} most=${row[most]}

  # Globals: the clean-up runs after this function has returned.
  dir=$(mktemp -d)
  log=$dir/fake.log
  "$FAKE" "$behaviour" >"$log" 2>&1 &
  fake=$!
  trap 'kill "$fake" 2>/dev/null; wait "$fake" 2>/dev/null; rm -rf -- "$dir"' EXIT
  wait_until 20 grep -q '^ready$' "$log" || abort "the stand-in service did not start: $(<"$log")"

  # The record of replaced scales goes to the case's folder.
  local start=$SECONDS out err rc
  out=$(XDG_STATE_HOME="$dir/state" timeout 60 "$PROBE" change 1024 768 2>"$dir/err")
  rc=$?
  err=$(<"$dir/err")
  local took=$((SECONDS - start))
  echo "probe: rc=$rc out=[$out] err=[$err] after $took s"
  ((rc != 124)) || abort "the change did not end within 60 s"
  ((rc == 0)) || abort "the probe failed (rc $rc)"
  [[ $out == "status $status" ]] || abort "expected status $status, got [$out]"
  [[ -z $reason || $err == *"$reason"* ]] || abort "the reason does not say [$reason]: [$err]"
  ((took <= most)) || abort "the change took $took s, more than $most"

  # What the layer asked for, every time with the temporary method.
  local asked
  asked=$(sed -n 's/^apply FAKE1 \([^ ]*\) 1$/\1/p' "$log" | tr '\n' ' ')
  [[ ${asked% } == "$modes" ]] || abort "asked for [${asked% }], expected [$modes]: $(<"$log")"
  (($(grep -c '^apply' "$log") == $(wc -w <<<"$modes"))) ||
    abort "an apply without the temporary method: $(<"$log")"
  echo "PASS: $behaviour"
}

case ${1:-} in
  run)
    # A private bus that ends with the case, also when it fails.
    exec dbus-run-session -- bash "$0" inner "${2:?behaviour}"
    ;;
  inner)
    : "${PROBE:?PROBE must name liaison_mutter_probe}" "${FAKE:?FAKE must name liaison_mutter_fake_service}"
    inner "${2:?behaviour}"
    ;;
  list) table_names "$table" ;;
  *)
    echo "usage: $0 run BEHAVIOUR | list" >&2
    exit 2
    ;;
esac
