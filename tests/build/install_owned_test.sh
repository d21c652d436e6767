#!/bin/bash
# scripts/install and a file that a Debian package may own. Its dpkg-query
# and cmake are stand-ins; no package is looked at or touched.
#   install_owned_test.sh SCRIPT CASE
# CASE is one of:
#   owned     dpkg-query names the package that owns the file: the install
#             refuses, naming it, before it installs or records anything;
#   diverted  the same, where the file is diverted: dpkg-query's diversion
#             lines come first, and the owner named is the package;
#   pattern   dpkg-query answers only for other paths that its pattern
#             matches: the install goes ahead and is on record.
script=$1
case=$2
here=$(dirname "$0")
# shellcheck source=stand_ins.sh
. "$here/stand_ins.sh"
use_stand_ins
mkdir "$tmp/bin" "$tmp/build" "$tmp/scratch" || fail "cannot set up $tmp"
installed=$tmp/prefix/libexec/kav/echo
case $case in
  owned) answer="kav: $installed" ;;
  diverted) answer="diversion by other from: $installed
diversion by other to: $installed.distrib
kav: $installed" ;;
  pattern) answer="other: $installed-helper" ;;
  *) fail "no case $case" ;;
esac
printf '#!/bin/sh\ncat <<"ANSWER"\n%s\nANSWER\n' "$answer" >"$tmp/bin/dpkg-query"
# The staged install writes the file into DESTDIR and lists it; the real one
# writes it and says that it ran.
cat >"$tmp/bin/cmake" <<STUB
#!/bin/bash
case \$1 in
  -N) echo KAV_INSTALL_DIR:PATH=libexec/kav; exit 0 ;;
esac
case \$DESTDIR in
  '$tmp/scratch/'*) mkdir -p "\$DESTDIR${installed%/*}" && : >"\$DESTDIR$installed" && echo '$installed' >"\$2/install_manifest.txt" ;;
  *) mkdir -p '${installed%/*}' && : >'$installed' && : >'$tmp/real' ;;
esac
STUB
chmod +x "$tmp/bin/dpkg-query" "$tmp/bin/cmake" || fail "cannot make the stand-ins executable"

out=$(PATH="$tmp/bin:$PATH" TMPDIR="$tmp/scratch" bash "$script" "$tmp/build" "$tmp/prefix" 2>&1)
status=$?
records=$(ls -A "$tmp/build/kav-installs" 2>/dev/null)
case $case in
  owned | diverted)
    [ "$status" -eq 1 ] || fail "status $status, not 1: $out"
    [ "$out" = "kav: $installed belongs to the Debian package kav; nothing installed (dpkg -r kav removes it)" ] ||
      fail "not the refusal that names the package: $out"
    [ ! -e "$tmp/real" ] && [ ! -e "$installed" ] || fail "installed though the package owns $installed"
    [ -z "$records" ] || fail "a refused install left $records in kav-installs"
    ;;
  pattern)
    [ "$status" -eq 0 ] || fail "status $status: $out"
    [ -e "$tmp/real" ] || fail "the install never ran: $out"
    [ -n "$records" ] && grep -qxF "file $installed" "$tmp/build/kav-installs/$records" ||
      fail "the install is not on record: $records"
    ;;
esac
echo "$case: status $status: $out"
