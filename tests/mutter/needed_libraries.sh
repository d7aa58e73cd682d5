#!/usr/bin/env bash
# The shared libraries that program $1 needs at start, from its dynamic
# section: only the C library, its maths part and the dynamic loader. The
# display layers load the others (the Wayland client library, libsystemd)
# when a session needs them.
#
#   needed_libraries.sh PROGRAM
set -uo pipefail
needed=$(readelf -d "${1:?the program}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
echo "needed: $(tr '\n' ' ' <<<"$needed")"
[[ -n $needed ]] || { echo "FAIL: no needed library found (not a dynamic program?)" >&2; exit 1; }
others=$(grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+' <<<"$needed")
[[ -z $others ]] || { echo "FAIL: also needed at every start: $(tr '\n' ' ' <<<"$others")" >&2; exit 1; }
