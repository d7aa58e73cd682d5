# shellcheck shell=bash
# The case tables of the shell harnesses: one line a case,
#
#   WORD NAME field=value ...
#
# where WORD says what kind of case it is ("def" for a harness's own cases,
# "startup" for those of startup_cases.sh that every platform runs; a table
# may call `table_row KIND NAME ...` under words of its own). Source it; it
# defines functions only, and `row`, the fields of the case asked for.
#
# A harness fills `row_defaults` with its fields' defaults, then
#   table_case NAME FILE...   loads case NAME from the tables FILE... into
#                             `row` (row[kind], row[name] and the fields);
#                             false when no table has it
#   table_names FILE...       prints the names of the tables' cases, of one
#                             kind only if `table_kind` is set; two cases of
#                             one name end the script with status 2

declare -A row row_defaults
_table_wanted=""
_table_found=()

table_row() {
  local kind=$1 name=$2 field
  shift 2
  if [[ -z $_table_wanted ]]; then
    [[ -n ${table_kind:-} && $kind != "$table_kind" ]] || _table_found+=("$name")
    return 0
  fi
  [[ $name == "$_table_wanted" ]] || return 0
  row=()
  for field in "${!row_defaults[@]}"; do
    row[$field]=${row_defaults[$field]}
  done
  row[kind]=$kind
  row[name]=$name
  for field in "$@"; do
    [[ $field == *=* ]] || { echo "case $name: bad field '$field'" >&2; exit 2; }
    row[${field%%=*}]=${field#*=}
  done
}

def() { table_row def "$@"; }
startup() { table_row startup "$@"; }

_table_read() {
  local file
  for file in "$@"; do
    # shellcheck source=/dev/null
    source "$file" || { echo "cannot read the table $file" >&2; exit 2; }
  done
}

table_case() {
  local name=${1:?a case name}
  shift
  row=()
  _table_wanted=$name
  _table_read "$@"
  _table_wanted=""
  [[ ${row[name]:-} == "$name" ]]
}

table_names() {
  _table_found=()
  _table_read "$@"
  local -A seen=()
  local name
  for name in "${_table_found[@]}"; do
    [[ -z ${seen[$name]:-} ]] || { echo "two cases named $name" >&2; exit 2; }
    seen[$name]=1
  done
  ((${#_table_found[@]} == 0)) || printf '%s\n' "${_table_found[@]}"
}
