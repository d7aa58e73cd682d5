#!/usr/bin/env bash
# The GNOME display layer against a stand-in service (fake_service.cpp) on a
# private D-Bus session, for the faults that a real mutter cannot be made to
# show on cue. One case per behaviour of the stand-in: the change's status,
# the configurations the layer asked for (a change that did not show is
# taken back), the reason given, and how long the change took.
#
#   faults.sh run BEHAVIOUR   (PROBE and FAKE name the two programs)
set -uo pipefail
: "${PROBE:?PROBE must name liaison_mutter_probe}" "${FAKE:?FAKE must name liaison_mutter_fake_service}"
# shellcheck source=../lib/wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/wait.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# behaviour | status | the modes asked for, in order | reason (part) | most seconds
cases() {
  cat <<'TABLE'
accept|0|1024x768@60.000||4
late|0|1024x768@60.000||4
lost|-1|1024x768@60.000 800x600@60.000|did not show|12
refuse|-1|1024x768@60.000|Fake refusal|4
hang|-1|1024x768@60.000 800x600@60.000|did not answer|30
vanish|-1|1024x768@60.000|disconnected|4
unplug|-1|1024x768@60.000 800x600@60.000|went away|4
dark|-1||no monitor|4
TABLE
}

# Inside the private bus: one case.
inner() {
  local behaviour=$1 row status modes reason most
  row=$(cases | grep "^$behaviour|") || fail "no case $behaviour"
  IFS='|' read -r _ status modes reason most <<<"$row"

  # Globals: the clean-up runs after this function has returned.
  dir=$(mktemp -d)
  log=$dir/fake.log
  "$FAKE" "$behaviour" >"$log" 2>&1 &
  fake=$!
  trap 'kill "$fake" 2>/dev/null; wait "$fake" 2>/dev/null; rm -rf -- "$dir"' EXIT
  wait_until 20 grep -q '^ready$' "$log" || fail "the stand-in service did not start: $(<"$log")"

  local start=$SECONDS out err rc
  out=$(timeout 60 "$PROBE" change 1024 768 2>"$dir/err")
  rc=$?
  err=$(<"$dir/err")
  local took=$((SECONDS - start))
  echo "probe: rc=$rc out=[$out] err=[$err] after $took s"
  ((rc != 124)) || fail "the change did not end within 60 s"
  ((rc == 0)) || fail "the probe failed (rc $rc)"
  [[ $out == "status $status" ]] || fail "expected status $status, got [$out]"
  [[ -z $reason || $err == *"$reason"* ]] || fail "the reason does not say [$reason]: [$err]"
  ((took <= most)) || fail "the change took $took s, more than $most"

  # What the layer asked for, every time with the temporary method.
  local asked
  asked=$(sed -n 's/^apply FAKE1 \([^ ]*\) 1$/\1/p' "$log" | tr '\n' ' ')
  [[ ${asked% } == "$modes" ]] || fail "asked for [${asked% }], expected [$modes]: $(<"$log")"
  (($(grep -c '^apply' "$log") == $(wc -w <<<"$modes"))) ||
    fail "an apply without the temporary method: $(<"$log")"
  echo "PASS: $behaviour"
}

case ${1:-} in
  run)
    # A private bus that ends with the case, also when it fails.
    exec dbus-run-session -- bash "$0" inner "${2:?behaviour}"
    ;;
  inner)
    inner "${2:?behaviour}"
    ;;
  list)
    cases | cut -d'|' -f1
    ;;
  *)
    echo "usage: $0 run BEHAVIOUR | list" >&2
    exit 2
    ;;
esac
