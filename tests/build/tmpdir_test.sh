#!/bin/bash
# A TMPDIR that cannot hold what a script makes there stops the script at
# its start, in one line that names the cause, and leaves nothing in it
# ($2 names the case; $1 is the scripts' directory):
#   blank-package  a blank in TMPDIR: scripts/package, whose Debian flags
#                  would leave out -ffile-prefix-map and change its bytes;
#   blank-release  the same for scripts/check-release, whose root
#                  debootstrap could not chroot into;
#   noexec-package TMPDIR on a noexec mount: scripts/package, which runs
#                  debian/rules from its copy there (as root, in a mount
#                  namespace of its own);
#   noexec-release the same for scripts/check-release, whose root there
#                  could run nothing;
#   noexec-stand-ins  the same mount under a test with stand-in tools
#                  (the interrupt test's int case), which then makes them
#                  where they can run, and passes.
scripts=$1
case=$2
# Under /tmp, whatever TMPDIR is: each case makes the TMPDIR it is about,
# which the caller's (a blank in it, say) must not give a second fault.
tmp=$(mktemp -d /tmp/kav-tmpdir.XXXXXX) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "$*"
  exit 1
}
skip() {
  echo "tmpdir: Skipped"
  echo "$*"
  exit 77
}
case $case in
  blank-*)
    dir="$tmp/with blank"
    mkdir "$dir" || fail "cannot make $dir"
    ;;
  noexec-*)
    [ "$(id -u)" -eq 0 ] || skip "a noexec mount of its own needs root"
    dir=$tmp/noexec
    mkdir "$dir" || fail "cannot make $dir"
    unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"
    ;;
  *) fail "no case $case" ;;
esac
# in_tmpdir COMMAND...: COMMAND with TMPDIR=$dir, on a noexec tmpfs of a
# mount namespace of its own where the case asks for one.
in_tmpdir() {
  case $case in
    noexec-*) unshare --mount --propagation private bash -c 'mount -t tmpfs -o noexec,mode=1777 tmpfs "$1" && shift && TMPDIR=$0 exec "$@"' "$dir" "$dir" "$@" ;;
    *) TMPDIR=$dir "$@" ;;
  esac
}
case $case in
  *-package)
    command=(bash "$scripts/package" "$tmp/build")
    cause=${case%-package}
    ;;
  *-release)
    command=(bash "$scripts/check-release" trixie)
    cause=${case%-release}
    ;;
  noexec-stand-ins)
    said=$(in_tmpdir bash "$(dirname "$0")/interrupted_install_test.sh" "$scripts/install" int 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "status $status under a noexec TMPDIR: $said"
    echo "with TMPDIR on a noexec mount: $said"
    exit 0
    ;;
esac
said=$(in_tmpdir "${command[@]}" </dev/null 2>&1)
status=$?
[ "$status" -eq 1 ] || fail "status $status, not 1: $said"
[ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] || fail "not one line: $said"
case $cause in
  blank) pattern="^kav: TMPDIR \\($dir\\) has a blank in its path, and .*; set TMPDIR to a directory without one$" ;;
  noexec) pattern="^kav: TMPDIR \\($dir\\) is on a noexec mount, and .*; set TMPDIR to a directory where programs can run$" ;;
esac
grep -qE "$pattern" <<<"$said" || fail "not the line that names the cause: $said"
[ "$case" != blank-package ] || [ -z "$(ls -A "$dir")" ] || fail "left behind in TMPDIR: $(ls -A "$dir")"
echo "$said"
