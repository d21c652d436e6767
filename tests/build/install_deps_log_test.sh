#!/bin/bash
# scripts/install-deps (the script at $1), as root, with a package missing
# and an apt-get that fails ($2 = fails) or succeeds ($2 = succeeds), both
# stand-ins: a failure says so in kav's line, shows apt-get's error lines
# and keeps its whole log in TMPDIR, naming it; a success leaves TMPDIR
# empty. Neither touches the system's packages.
script=$1
case=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: Skipped"
  echo "it installs only as root, and otherwise prints the command to run"
  exit 77
fi
# shellcheck source=stand_ins.sh
. "$(dirname "$0")/stand_ins.sh"
use_stand_ins
mkdir "$tmp/bin" "$tmp/scratch" || fail "cannot set up $tmp"
# Every package missing, and an apt-get that answers as a machine with no
# mirror in reach does, or installs nothing and succeeds.
printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/dpkg-query"
case $case in
  fails) printf '#!/bin/sh\n[ "$1" = update ] && exit 0\necho "Reading package lists..."\necho "E: Unable to locate package cmake"\nexit 100\n' ;;
  succeeds) printf '#!/bin/sh\necho "Setting up cmake"\n' ;;
  *) fail "no case $case" ;;
esac >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/dpkg-query" "$tmp/bin/apt-get" || fail "cannot make the stand-ins executable"
said=$(PATH="$tmp/bin:$PATH" TMPDIR="$tmp/scratch" bash "$script" run 2>&1)
status=$?
left=$(ls "$tmp/scratch")
case $case in
  fails)
    [ "$status" -eq 1 ] || fail "status $status, not 1: $said"
    grep -qx "kav: installing the packages failed; apt-get says:" <<<"$said" || fail "no line that says it failed: $said"
    grep -qx "  E: Unable to locate package cmake" <<<"$said" || fail "apt-get's error is not shown: $said"
    [ "$(wc -w <<<"$left")" -eq 1 ] || fail "not one log kept in TMPDIR: $left"
    grep -qx "kav: apt-get's whole output is in $tmp/scratch/$left" <<<"$said" || fail "the kept log is not named: $said"
    grep -q "Reading package lists" "$tmp/scratch/$left" || fail "the kept log lacks apt-get's output"
    echo "a failed install keeps $left and names it"
    ;;
  succeeds)
    [ "$status" -eq 0 ] || fail "status $status, not 0: $said"
    [ -z "$left" ] || fail "left behind in TMPDIR: $left"
    echo "a successful install leaves nothing in TMPDIR"
    ;;
esac
