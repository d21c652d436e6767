#!/bin/bash
# The builds of the gate as scripts/check-builds and install-deps read them:
# from cmake --list-presets (scripts/lib.sh's kav_builds).
#   presets_test.sh PROJECT_ROOT CASE
# CASE is one of:
#   emulated  the builds shown as run under qemu-user are each named for a
#             Debian architecture, and there is one at least;
#   none      under KAV_OTHER_ARCHITECTURES=none they hide, and every other
#             build stays.
root=$1
case=$2
fail() {
  echo "$*"
  exit 1
}
# builds [qemu]: the presets shown, or those run under qemu-user.
builds() {
  (cd "$root" && cmake --list-presets) | awk -v only="${1:-}" '/^  "/ && (only == "" || /run under qemu-user/) {
    split($0, name, "\""); print name[2] }'
}
emulated=$(KAV_OTHER_ARCHITECTURES=all builds qemu)
[ -n "$emulated" ] || fail "cmake --list-presets shows no build run under qemu-user"
case $case in
  emulated)
    if ! command -v dpkg-architecture >/dev/null 2>&1; then
      echo "presets: Skipped"
      echo "dpkg-architecture (dpkg-dev), which names the architectures, is not installed; scripts/install-deps package installs it"
      exit 77
    fi
    for arch in $emulated; do
      dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE >/dev/null 2>&1 || fail "$arch is no Debian architecture"
    done
    echo "emulated: $(echo $emulated), each a Debian architecture"
    ;;
  none)
    all=$(KAV_OTHER_ARCHITECTURES=all builds)
    left=$(KAV_OTHER_ARCHITECTURES=none builds)
    expected=$(grep -vxF -f <(printf '%s\n' "$emulated") <<<"$all")
    [ "$left" = "$expected" ] || fail "under KAV_OTHER_ARCHITECTURES=none: $(echo $left); expected $(echo $expected)"
    echo "none: $(wc -l <<<"$left") builds stay, the $(wc -w <<<"$emulated") emulated ones hide"
    ;;
  *) fail "no case $case" ;;
esac
