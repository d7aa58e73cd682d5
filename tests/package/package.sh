#!/usr/bin/env bash
# Checks of the packages that scripts/package makes (`ctest -L package`):
#
#   package.sh CHECK
#
# with PACKAGES (the folder of the packages), SOURCE_DIR (the source tree),
# VERSION (the project's version) and REVISION (the Debian revision) in the
# environment. The checks:
#   deb_contents          the Debian package's files, modes, owners, control
#                         fields and scripts, and what its files hold
#   lintian               lintian finds nothing, and every override is used
#   tarball               the .tar.gz holds the Debian package's tree
#   windows_zip           the Windows zip's program and texts
#   install_remove_purge  dpkg installs, removes and purges the package in a
#                         throwaway root: the machine's store stays through
#                         an installation and a removal, a purge removes it
#   launcher_starts_companion
#                         the packaged launcher, beside the sample link file,
#                         starts a companion on the test X server
# Nothing here touches the machine's own package database or /etc.
# shellcheck disable=SC2317 # the checks are called by name: "check_$1"
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=../lib/wait.sh
source "$here/../lib/wait.sh"

: "${PACKAGES:?the folder of the packages}" "${SOURCE_DIR:?the source tree}"
: "${VERSION:?the project version}" "${REVISION:?the Debian revision}"

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
abort() {
  fail "$@"
  exit 1
}

deb=$PACKAGES/liaison_${VERSION}-${REVISION}_$(dpkg --print-architecture).deb
tarball=$PACKAGES/liaison-${VERSION}-linux-$(uname -m).tar.gz
zip=$PACKAGES/liaison-${VERSION}-win32.zip
store=/etc/liaison/machine.reg

work=$(mktemp -d "${TMPDIR:-/tmp}/liaison-package.XXXXXX") || abort "no temporary folder"
trap 'rm -rf -- "$work"' EXIT

need() {
  [[ -f $1 ]] || abort "$1 is missing: scripts/package makes it (scripts/test runs it before the tests)"
}

# The tree of the Debian package: "MODE OWNER PATH" a line, sorted, without
# the leading "./".
deb_tree() {
  dpkg-deb -c "$deb" | awk '{ sub(/^\.\//, "", $6); print $1, $2, $6 }' | sort
}

# The gzip file $1 was made by gzip -9n: no file name, no time, the best
# compression.
expect_gzip_9n() {
  local header
  header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
  [[ ${header:0:6} == 1f8b08 ]] || fail "$2: not a gzip file ($header)"
  (((16#${header:6:2} & 8) == 0)) || fail "$2: holds the source's file name (gzip without -n)"
  [[ ${header:8:8} == 00000000 ]] || fail "$2: holds the source's time (gzip without -n)"
  [[ ${header:16:2} == 02 ]] || fail "$2: not compressed with -9"
}

# --- The Debian package ------------------------------------------------------------

check_deb_contents() {
  need "$deb"
  # Every file and folder, with its mode and owner: the programs where the
  # administrator and the applications find them, the store's folder
  # writable by root alone, and nothing else (no store, no conffile).
  local expected
  expected=$(sort <<'EOF'
drwxr-xr-x root/root etc/
drwxr-xr-x root/root etc/liaison/
drwxr-xr-x root/root usr/
drwxr-xr-x root/root usr/lib/
drwxr-xr-x root/root usr/lib/liaison/
-rwxr-xr-x root/root usr/lib/liaison/liaison
drwxr-xr-x root/root usr/sbin/
-rwxr-xr-x root/root usr/sbin/liaison-reg
drwxr-xr-x root/root usr/share/
drwxr-xr-x root/root usr/share/doc/
drwxr-xr-x root/root usr/share/doc/liaison/
-rw-r--r-- root/root usr/share/doc/liaison/changelog.Debian.gz
-rw-r--r-- root/root usr/share/doc/liaison/copyright
drwxr-xr-x root/root usr/share/doc/liaison/examples/
-rw-r--r-- root/root usr/share/doc/liaison/examples/liaison.ini
drwxr-xr-x root/root usr/share/lintian/
drwxr-xr-x root/root usr/share/lintian/overrides/
-rw-r--r-- root/root usr/share/lintian/overrides/liaison
drwxr-xr-x root/root usr/share/locale/
drwxr-xr-x root/root usr/share/locale/fr/
drwxr-xr-x root/root usr/share/locale/fr/LC_MESSAGES/
-rw-r--r-- root/root usr/share/locale/fr/LC_MESSAGES/liaison.mo
drwxr-xr-x root/root usr/share/man/
drwxr-xr-x root/root usr/share/man/man1/
-rw-r--r-- root/root usr/share/man/man1/liaison.1.gz
drwxr-xr-x root/root usr/share/man/man8/
-rw-r--r-- root/root usr/share/man/man8/liaison-reg.8.gz
EOF
  )
  local actual
  actual=$(deb_tree)
  [[ $actual == "$expected" ]] ||
    fail "the package's tree differs (- expected, + found):
$(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | sed 's/^</-/; s/^>/+/')"

  # The control fields.
  local field value
  for field in Package:liaison "Version:$VERSION-$REVISION" "Architecture:$(dpkg --print-architecture)" \
    Section:x11 Priority:optional; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [[ $value == "${field#*:}" ]] || fail "control field ${field%%:*}: '$value', expected '${field#*:}'"
  done
  [[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "control field Maintainer is not a name and an address: $(dpkg-deb -f "$deb" Maintainer)"
  [[ $(dpkg-deb -f "$deb" Description) == *$'\n'* ]] || fail "the description has no long part"

  # The control archive: the scripts executable, no conffiles (the store is
  # never one), checksums that match the files.
  mkdir -p "$work/control" "$work/tree"
  dpkg-deb -e "$deb" "$work/control" || abort "dpkg-deb -e failed"
  dpkg-deb -x "$deb" "$work/tree" || abort "dpkg-deb -x failed"
  local listing
  listing=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - | awk '{ sub(/^\.\//, "", $6); print $1, $2, $6 }' | sort)
  local want_control
  want_control=$(sort <<'EOF'
-rw-r--r-- root/root control
-rw-r--r-- root/root md5sums
-rwxr-xr-x root/root postinst
-rwxr-xr-x root/root postrm
EOF
  )
  [[ $listing == "$want_control" ]] || fail "the control archive differs:
$(diff <(echo "$want_control") <(echo "$listing") | grep '^[<>]')"
  (cd "$work/tree" && md5sum --quiet -c "$work/control/md5sums") || fail "md5sums do not match the files"

  # Every library that the programs load is in Depends.
  local depends library path owner
  depends=$(dpkg-deb -f "$deb" Depends)
  for program in usr/lib/liaison/liaison usr/sbin/liaison-reg; do
    while read -r library; do
      path=$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')
      [[ -n $path ]] || { fail "$program needs $library, which this machine lacks"; continue; }
      owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
      [[ -n $owner ]] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
      [[ -n $owner ]] || { fail "no package holds $path ($library of $program)"; continue; }
      [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
        fail "$program needs $library of $owner, which Depends does not name: $depends"
    done < <(objdump -p "$work/tree/$program" | awk '$1 == "NEEDED" { print $2 }')
  done

  # The programs use the machine's store (not a build folder's).
  local program
  for program in usr/lib/liaison/liaison usr/sbin/liaison-reg; do
    grep -qaF "$store" "$work/tree/$program" || fail "$program does not name the store $store"
    grep -qaF "/store/machine.reg" "$work/tree/$program" && fail "$program names a build folder's store"
  done
  "$work/tree/usr/sbin/liaison-reg" '/?' | grep -qF "$store" ||
    fail "liaison-reg /? does not name the store $store"

  # The manual pages: compressed as Debian wants, this version, the store's
  # path, and no complaint of groff.
  local page text warnings
  for page in man1/liaison.1.gz man8/liaison-reg.8.gz; do
    expect_gzip_9n "$work/tree/usr/share/man/$page" "$page"
    text=$(zcat "$work/tree/usr/share/man/$page")
    [[ $(head -1 <<<"$text") == *"\"Liaison $VERSION\""* ]] || fail "$page: its heading names another version"
    grep -qF "$store" <<<"$text" || fail "$page does not name the store"
    grep -q '@[A-Za-z_]*@' <<<"$text" && fail "$page holds a placeholder: $(grep -o '@[A-Za-z_]*@' <<<"$text")"
    warnings=$(groff -man -Tutf8 -ww -z <<<"$text" 2>&1)
    [[ -z $warnings ]] || fail "$page: groff says: $warnings"
  done

  # The changelog names this version first; the copyright file is in the
  # machine-readable format; the sample link file is the source's.
  local changelog=$work/tree/usr/share/doc/liaison/changelog.Debian.gz
  expect_gzip_9n "$changelog" changelog.Debian.gz
  [[ $(zcat "$changelog" | head -1) == "liaison ($VERSION-$REVISION) "* ]] ||
    fail "the changelog's first entry is not $VERSION-$REVISION: $(zcat "$changelog" | head -1)"
  [[ $(head -1 "$work/tree/usr/share/doc/liaison/copyright") == \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file is not in the machine-readable format"
  cmp -s "$work/tree/usr/share/doc/liaison/examples/liaison.ini" "$SOURCE_DIR/packaging/liaison.ini" ||
    fail "the sample link file differs from packaging/liaison.ini"

  # The French catalogue holds every translation of po/fr.po.
  local catalogue=$work/tree/usr/share/locale/fr/LC_MESSAGES/liaison.mo packaged source
  packaged=$(msgunfmt "$catalogue" | msgfmt --statistics -o /dev/null - 2>&1)
  source=$(msgfmt --statistics -o /dev/null "$SOURCE_DIR/po/fr.po" 2>&1)
  [[ $packaged == "$source" ]] ||
    fail "the packaged French catalogue holds '$packaged', po/fr.po '$source'"
}

check_lintian() {
  need "$deb"
  # Every tag down to the pedantic ones fails, and so does an override that
  # matches nothing any more (lintian reports it as information).
  local report status
  report=$(lintian --pedantic --fail-on error,warning,info,pedantic "$deb" 2>&1)
  status=$?
  report=$(grep -v '^running with root privileges' <<<"$report")
  ((status == 0)) || fail "lintian (status $status):
$report"
  [[ -z $report ]] || fail "lintian says:
$report"
}

check_tarball() {
  need "$deb"
  need "$tarball"
  # The same tree below one folder of the package's name, owned by root.
  local top
  top=liaison-${VERSION}-linux-$(uname -m)/
  local tree
  tree=$(tar --numeric-owner -tvzf "$tarball" |
    awk -v top="$top" '{ sub("^" top, "", $6); print $1, $2, $6 }' | sort)
  local bad
  bad=$(tar -tzf "$tarball" | grep -v "^$top" || true)
  [[ -z $bad ]] || fail "entries outside $top: $bad"
  local deb_listing
  deb_listing=$(deb_tree | sed 's| root/root | 0/0 |')
  [[ $tree == "$deb_listing" ]] || fail "the tarball's tree differs from the package's (- package, + tarball):
$(diff <(echo "$deb_listing") <(echo "$tree") | grep '^[<>]' | sed 's/^</-/; s/^>/+/')"
  mkdir -p "$work/deb" "$work/tgz"
  dpkg-deb -x "$deb" "$work/deb" || abort "dpkg-deb -x failed"
  tar -xzf "$tarball" -C "$work/tgz" || abort "tar -x failed"
  diff -r "$work/deb" "$work/tgz/$top" >&2 || fail "the tarball's files differ from the package's"
}

# --- The Windows zip ---------------------------------------------------------------

# File $1 is UTF-8 text without a byte order mark, each line ended by CRLF.
expect_notepad_text() {
  local file=$1
  [[ $(od -An -tx1 -N3 "$file" | tr -d ' ') != efbbbf ]] || fail "$2 starts with a byte order mark"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$2 is not UTF-8"
  LC_ALL=C awk '!/\r$/ { bad = bad " " NR } END { if (bad) { print "lines without CR:" bad; exit 1 } }' \
    "$file" >&2 || fail "$2 has lines that do not end with CRLF"
  [[ $(tail -c 2 "$file" | od -An -tx1 | tr -d ' ') == 0d0a ]] || fail "$2 does not end with CRLF"
  grep -q '@[A-Za-z_]*@' "$file" && fail "$2 holds a placeholder"
}

check_windows_zip() {
  need "$zip"
  local top=liaison-${VERSION}-win32
  local expected actual
  expected=$(printf '%s\n' "$top/LISEZMOI.txt" "$top/README.txt" "$top/liaison.exe" "$top/liaison.ini" | sort)
  actual=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
  [[ $actual == "$expected" ]] || fail "the zip holds:
$actual
expected:
$expected"
  unzip -q "$zip" -d "$work" || abort "unzip failed"
  local dir=$work/$top

  # A 32-bit Windows program with a window of its own (no console).
  local exe=$dir/liaison.exe pe
  [[ $(head -c 2 "$exe") == MZ ]] || fail "liaison.exe is no Windows program"
  pe=$(od -An -tu4 -j 60 -N4 "$exe" | tr -d ' ')
  [[ $(od -An -c -j "$pe" -N4 "$exe" | tr -d ' ') == 'PE\0\0' ]] || fail "liaison.exe has no PE header"
  [[ $(od -An -tx2 -j $((pe + 4)) -N2 "$exe" | tr -d ' ') == 014c ]] || fail "liaison.exe is not a 32-bit (i386) program"
  [[ $(od -An -tx2 -j $((pe + 24)) -N2 "$exe" | tr -d ' ') == 010b ]] || fail "liaison.exe is not a PE32 program"
  [[ $(od -An -tu2 -j $((pe + 24 + 68)) -N2 "$exe" | tr -d ' ') == 2 ]] || fail "liaison.exe is not a GUI program"

  # The texts as Notepad writes them; the link file is the sample of the
  # Linux package with Windows line ends.
  local text
  for text in liaison.ini README.txt LISEZMOI.txt; do
    expect_notepad_text "$dir/$text" "$text"
  done
  sed 's/$/\r/' "$SOURCE_DIR/packaging/liaison.ini" | cmp -s - "$dir/liaison.ini" ||
    fail "liaison.ini differs from packaging/liaison.ini"
  # Each text tells of every key and value, the registry's views and the
  # VirtualStore, and names this version.
  local word
  for text in README.txt LISEZMOI.txt; do
    for word in APPLICATION_NAME AutoChangeRes RES_ORIGINE PasAff RES_LOGICIEL AUTOCHANGERES \
      'HKEY_LOCAL_MACHINE\SOFTWARE\Movelka' 'HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Movelka' \
      '/reg:32' VirtualStore UTF-8 UTF-16 ANSI "Liaison $VERSION"; do
      grep -qF -- "$word" "$dir/$text" || fail "$text does not mention $word"
    done
  done
}

# --- Installation, removal and purge in a throwaway root -----------------------

# dpkg working on the root $root: its own database there, the maintainer
# scripts run by this machine's shell with DPKG_ROOT set (no chroot, which
# would need a whole system in the root), the dependencies left unchecked
# (the root holds no other package).
dpkg_in_root() {
  dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends "$@" 2>&1
}

# The state of the package in the root's database ("" when it knows none).
package_state() {
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status}' liaison 2>/dev/null
}

# A case: what the store's folder holds before the installation ("store",
# "store+other": the store and an administrator's file beside it, "none").
install_case() {
  local name=$1 before=$2
  echo "-- $name"
  root=$work/$name
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  local folder=$root/etc/liaison
  local kept=$work/$name.store other=$work/$name.other
  # A store as an administrator may have left it: CRLF and LF lines, a
  # comment, a byte beyond ASCII, no line end at the end, an unusual mode.
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Movelka]\r\n"PasAff"="OK"\n; r\xe9glage\r\n"RES_ORIGINE"=""' >"$kept"
  printf '[windows]\r\n' >"$other"
  if [[ $before == store* ]]; then
    mkdir -p "$folder"
    cp -p "$kept" "$folder/machine.reg"
    chmod 0640 "$folder/machine.reg"
    # The lock file that changes leave, and the file of a change killed
    # midway.
    : >"$folder/machine.reg.lock"
    : >"$folder/machine.reg.tmp4242-1-987654"
  fi
  [[ $before == store+other ]] && cp "$other" "$folder/win.ini"

  local out
  # Installed, then installed again over itself (as an upgrade does).
  out=$(dpkg_in_root -i "$deb") || fail "$name: dpkg -i failed: $out"
  [[ $(package_state) == installed ]] || fail "$name: after dpkg -i the package is '$(package_state)'"
  [[ -x $root/usr/lib/liaison/liaison && -x $root/usr/sbin/liaison-reg ]] || fail "$name: the programs are not installed"
  [[ $(stat -c '%a %U:%G' "$folder") == "755 root:root" ]] ||
    fail "$name: the store's folder is $(stat -c '%a %U:%G' "$folder"), expected 755 root:root"
  if [[ $before == store* ]]; then
    [[ $out == *"keeping the machine-wide store $store as it is"* ]] ||
      fail "$name: the installation does not say that it keeps the store: $out"
  else
    [[ $out != *"keeping"* ]] || fail "$name: the installation speaks of a store that is not there: $out"
    [[ ! -e $folder/machine.reg ]] || fail "$name: the installation made a store"
  fi
  out=$(dpkg_in_root -i "$deb") || fail "$name: dpkg -i over itself failed: $out"
  [[ $out != *"keeping"* ]] || fail "$name: the upgrade speaks of the store: $out"
  [[ -z $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Conffiles}' liaison) ]] ||
    fail "$name: the package has conffiles"
  dpkg-query --admindir="$root/var/lib/dpkg" -L liaison | grep -q 'machine\.reg' &&
    fail "$name: the package owns the store"

  local stage
  for stage in installed removed; do
    if [[ $before == store* ]]; then
      cmp -s "$kept" "$folder/machine.reg" || fail "$name: the store changed once $stage"
      [[ $(stat -c %a "$folder/machine.reg") == 640 ]] || fail "$name: the store's mode changed once $stage"
    fi
    [[ $before != store+other ]] || cmp -s "$other" "$folder/win.ini" || fail "$name: win.ini changed once $stage"
    [[ $stage == removed ]] && break
    out=$(dpkg_in_root -r liaison) || fail "$name: dpkg -r failed: $out"
    [[ $(package_state) == config-files ]] || fail "$name: after dpkg -r the package is '$(package_state)'"
    [[ ! -e $root/usr/lib/liaison/liaison && ! -e $root/usr/sbin/liaison-reg ]] ||
      fail "$name: the programs stay after the removal"
    [[ -d $folder ]] || [[ $before == none ]] || fail "$name: the removal took the store's folder"
  done

  out=$(dpkg_in_root --purge liaison) || fail "$name: dpkg --purge failed: $out"
  [[ -z $(package_state) || $(package_state) == not-installed ]] ||
    fail "$name: after the purge the package is '$(package_state)'"
  [[ ! -e $folder/machine.reg && ! -e $folder/machine.reg.lock && ! -e $folder/machine.reg.tmp4242-1-987654 ]] ||
    fail "$name: the purge left the store's files: $(ls -A "$folder")"
  if [[ $before == store* ]]; then
    local said
    for said in "$store" "$store.lock" "$store.tmp4242-1-987654"; do
      grep -qxF "liaison: removing $said" <<<"$out" || fail "$name: the purge does not say that it removes $said: $out"
    done
  else
    [[ $out != *"removing $store"* ]] || fail "$name: the purge speaks of a store that was not there: $out"
  fi
  if [[ $before == store+other ]]; then
    cmp -s "$other" "$folder/win.ini" || fail "$name: the purge took the administrator's win.ini"
    grep -qxF "liaison: /etc/liaison holds other files: not removed" <<<"$out" ||
      fail "$name: the purge does not say why it keeps the folder: $out"
  else
    [[ ! -e $folder ]] || fail "$name: the purge left the store's folder: $(ls -A "$folder")"
  fi
}

check_install_remove_purge() {
  need "$deb"
  install_case "over-a-store" store
  install_case "fresh" none
  install_case "store-beside-another-file" store+other
}

# --- The packaged launcher at work ------------------------------------------------------

check_launcher_starts_companion() {
  need "$deb"
  # shellcheck source=../../scripts/lib/xserver.sh
  source "$SOURCE_DIR/scripts/lib/xserver.sh"
  dpkg-deb -x "$deb" "$work/tree" || abort "dpkg-deb -x failed"
  local app=$work/app
  mkdir -p "$app" "$work/cwd"
  cp "$work/tree/usr/lib/liaison/liaison" "$app/liaison"
  cp "$work/tree/usr/share/doc/liaison/examples/liaison.ini" "$app/liaison.ini"
  local name
  name=$(sed -n 's/^APPLICATION_NAME=\(.*\)$/\1/p' "$app/liaison.ini" | tr -d '\r')
  [[ -n $name ]] || abort "the sample link file names no application"
  # shellcheck disable=SC2016 # the companion's own $0
  printf '#!/bin/sh\necho "$0" >>"%s/companion.ran"\n' "$app" >"$app/$name"
  chmod +x "$app/$name"

  # The packaged launcher uses the machine's store; on a display larger than
  # 1024x768 a start reads none of it: it must stay as it is.
  local store_before
  store_before=$(sha256sum "$store" 2>/dev/null || echo none; ls -ld /etc/liaison 2>/dev/null)

  xserver_start 1280x1024 || abort "no test X server"
  trap 'xserver_stop; rm -rf -- "$work"' EXIT
  local status=0
  (cd "$work/cwd" && env -u WAYLAND_DISPLAY -u SWAYSOCK timeout 60 "$app/liaison") >"$work/out" 2>&1 ||
    status=$?
  ((status == 0)) || fail "the launcher ended with status $status: $(cat "$work/out")"
  wait_until 30 test -s "$app/companion.ran" || fail "the companion did not start"
  [[ $(cat "$app/companion.ran" 2>/dev/null) == "$app/$name" ]] ||
    fail "the companion ran as: $(cat "$app/companion.ran" 2>/dev/null)"
  # The start recorded the mode, and kept every line of the sample.
  grep -qE '^RES_ORIGINE=1280x1024x[0-9]+$' "$app/liaison.ini" ||
    fail "the link file records no mode: $(cat "$app/liaison.ini")"
  grep -v '^RES_ORIGINE=' "$app/liaison.ini" | cmp -s - "$work/tree/usr/share/doc/liaison/examples/liaison.ini" ||
    fail "the start changed the sample's lines: $(cat "$app/liaison.ini")"
  [[ $(sha256sum "$store" 2>/dev/null || echo none; ls -ld /etc/liaison 2>/dev/null) == "$store_before" ]] ||
    fail "the machine's store changed"
}

case "${1:-}" in
  deb_contents | lintian | tarball | windows_zip | install_remove_purge | launcher_starts_companion)
    "check_$1"
    ;;
  *)
    echo "usage: package.sh deb_contents|lintian|tarball|windows_zip|install_remove_purge|launcher_starts_companion" >&2
    exit 2
    ;;
esac
exit "$failed"
