#!/usr/bin/env bash
# Checks the tests that a build registers, from CTest's own list of them
# (`ctest --show-only=json-v1`, read with jq).
#
#   test_list.sh default-store SOURCE FOLDER GENERATOR C_COMPILER CXX_COMPILER
#       configures SOURCE afresh in FOLDER (configure only) with every option
#       at its default, the registry store among them: the machine's own.
#       No test that may write the store may be registered there (none names
#       it, hands it to a program or takes the store's lock); the groups that
#       would write it stand as left out, with the store in the reason; and
#       every fixture that a test requires has a setup test.
#   test_list.sh fixtures BUILD
#       every fixture that a test of the build folder BUILD requires has a
#       setup test there.
set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

test_list() {
  ctest --test-dir "$1" --show-only=json-v1 || fail "ctest cannot list the tests of $1"
}

# The fixtures that tests require and that no test sets up, one line each:
# "FIXTURE (required by TEST)".
fixtures_without_setup() {
  jq -r '
    def values_of($p): [.properties[]? | select(.name == $p) | .value] | flatten;
    .tests as $tests
    | ([$tests[] | values_of("FIXTURES_SETUP")[]] | unique) as $set_up
    | $tests[] | .name as $test
    | values_of("FIXTURES_REQUIRED")[]
    | select(. as $fixture | $set_up | index($fixture) | not)
    | "\(.) (required by \($test))"'
}

# The tests that may write the store STORE, one name a line: their
# environment names a store or this one, their command line names it, or
# they take the lock of the tests that write it. A left-out group's stand-in,
# which only says why, names the store in its reason.
store_writers() {
  jq -r --arg store "$1" '
    def values_of($p): [.properties[]? | select(.name == $p) | .value] | flatten;
    .tests[]
    | select(.name | contains("(left out:") | not)
    | select((values_of("ENVIRONMENT") | any(startswith("LIAISON_REGISTRY=") or contains($store)))
             or ([.command[]?] | any(contains($store)))
             or (values_of("RESOURCE_LOCK") | index("liaison_machine_registry")))
    | .name'
}

check_fixtures() {
  local list=$1 missing
  missing=$(fixtures_without_setup <<<"$list") || fail "jq cannot read the list of tests"
  [[ -z $missing ]] || fail "fixtures required with no test to set them up:"$'\n'"$missing"
}

case ${1:-} in
default-store)
  source=${2:?the source folder} folder=${3:?the build folder} generator=${4:?the generator}
  cc=${5:?the C compiler} cxx=${6:?the C++ compiler}
  rm -rf -- "$folder"
  mkdir -p -- "$folder"
  if ! cmake -S "$source" -B "$folder" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" >"$folder.log" 2>&1; then
    cat -- "$folder.log" >&2
    fail "the build with the default store does not configure"
  fi
  store=$(sed -n 's/^LIAISON_MACHINE_REGISTRY:[A-Z]*=//p' "$folder/CMakeCache.txt")
  [[ -n $store ]] || fail "no LIAISON_MACHINE_REGISTRY in $folder/CMakeCache.txt"
  case $store in
  "$folder"/*) fail "the default store $store lies in the build folder: nothing is checked" ;;
  esac
  echo "default store: $store"
  list=$(test_list "$folder") || exit 1
  writers=$(store_writers "$store" <<<"$list") || fail "jq cannot read the list of tests"
  [[ -z $writers ]] ||
    fail "tests that may write the machine's store $store are registered:"$'\n'"$writers"
  left_out=$(jq -r --arg store "$store" \
    '.tests[] | .name | select(contains("(left out:") and contains($store))' <<<"$list")
  [[ -n $left_out ]] || fail "no group stands as left out for the store $store"
  echo "left out for the store:"$'\n'"$left_out"
  check_fixtures "$list"
  rm -rf -- "$folder" "$folder.log"
  ;;
fixtures)
  list=$(test_list "${2:?the build folder}") || exit 1
  check_fixtures "$list"
  ;;
*)
  fail "usage: $0 default-store SOURCE FOLDER GENERATOR C_COMPILER CXX_COMPILER | fixtures BUILD"
  ;;
esac
echo "PASS"
