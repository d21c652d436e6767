#!/bin/bash
# The one library of the scripts, sourced first by each:
#   . "$(dirname "$0")/lib.sh"
# It sets bash's strict mode and an EXIT trap, which ends what the script
# started and still runs, and then removes the scratch directory: what a
# script makes for its own use goes there. bash runs that trap also when
# a signal ends the script, and then ends by that signal, so that the caller
# sees it. A tool that catches SIGINT and exits with a status of its own
# (sbuild, piuparts) is taken for the interrupt that it was: the INT trap
# runs as soon as that tool has exited, before its status is looked at.
set -euo pipefail

kav_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The build tree that make uses, unless the environment names another.
BUILD_DIR=${BUILD_DIR:-build}
scratch=""
# The name that make_scratch is making, until $scratch holds it.
scratch_pending=""

kav_exit() {
  local status=$?
  trap - EXIT
  # The clean-up runs to its end: a second Ctrl-C does not cut it short.
  trap '' INT TERM HUP
  kav_end_descendants
  [ -z "$scratch" ] || rm -rf --one-file-system "$scratch"
  [ -z "$scratch_pending" ] || rmdir "$scratch_pending" 2>/dev/null || true
  exit "$status"
}
trap kav_exit EXIT
trap 'trap - INT; kill -INT $$' INT

# kav_process_start PID: sets kav_start to the start time of the process
# PID (a field of /proc/PID/stat), which tells it from a later process given
# the same pid, or to nothing when PID is gone or a zombie. Builtins alone,
# so that the EXIT trap starts no process that it would then count.
kav_process_start() {
  local stat fields
  kav_start=""
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  read -ra fields <<<"${stat##*) }"
  case ${fields[0]} in
    Z | X) ;;
    *) kav_start=${fields[19]} ;;
  esac
}

# kav_live_children PID...: sets kav_children to the children of each PID
# that are not zombies, as pid:start entries.
kav_live_children() {
  local pid task child kids
  kav_children=()
  for pid in "$@"; do
    for task in "/proc/$pid/task/"*/children; do
      kids=()
      read -ra kids 2>/dev/null <"$task" || true
      for child in "${kids[@]}"; do
        kav_process_start "$child"
        [ -z "$kav_start" ] || kav_children+=("$child:$kav_start")
      done
    done
  done
}

# kav_end_descendants: ends every process that this script started and that
# still runs, its children's children among them. Those that end by
# themselves within 1 s (a filter finishing its output) are let be; the
# others are stopped from the top of the tree down, so that none of them can
# reap a child and free its pid while the tree is read, then get SIGTERM and
# SIGCONT, and SIGKILL after 20 s. Returns when they have ended, or says
# which still run.
kav_end_descendants() {
  local level=() stopped=() running=() pids=() entry i
  for ((i = 0; i < 20; i++)); do
    kav_live_children $$
    [ "${#kav_children[@]}" -gt 0 ] || return 0
    sleep 0.05
  done
  level=("${kav_children[@]}")
  while [ "${#level[@]}" -gt 0 ]; do
    pids=()
    for entry in "${level[@]}"; do
      kill -STOP "${entry%%:*}" 2>/dev/null || continue
      stopped+=("$entry")
      pids+=("${entry%%:*}")
    done
    kav_live_children "${pids[@]}"
    level=("${kav_children[@]}")
  done
  for entry in "${stopped[@]}"; do
    kill -TERM "${entry%%:*}" 2>/dev/null || true
  done
  for entry in "${stopped[@]}"; do
    kill -CONT "${entry%%:*}" 2>/dev/null || true
  done
  for ((i = 0; i < 250; i++)); do
    running=()
    for entry in "${stopped[@]}"; do
      kav_process_start "${entry%%:*}"
      [ "$kav_start" != "${entry#*:}" ] || running+=("$entry")
    done
    stopped=("${running[@]}")
    [ "${#stopped[@]}" -gt 0 ] || return 0
    # After 20 s, what still runs is killed; 5 s more for it to go.
    if [ "$i" -eq 200 ]; then
      for entry in "${stopped[@]}"; do
        kill -KILL "${entry%%:*}" 2>/dev/null || true
      done
    fi
    sleep 0.1
  done
  echo "kav: ${#stopped[@]} processes that this script started still run: ${stopped[*]%%:*}" >&2
}

# say MESSAGE: tells the user MESSAGE; die MESSAGE: stops the script with
# MESSAGE on stderr. Every script speaks so, whatever make target runs it.
say() {
  echo "kav: $*"
}
die() {
  echo "kav: $*" >&2
  exit 1
}

# make_scratch [--shared]: $scratch, a new directory under TMPDIR that the
# script's end removes, whatever moment a signal comes: its name is on
# record before it exists. --shared makes it under /tmp, with mode 0755, for
# what runs there as another user, who may not enter the caller's TMPDIR.
make_scratch() {
  local parent=${TMPDIR:-/tmp} mode=0700 name
  if [ "${1:-}" = --shared ]; then
    parent=/tmp
    mode=0755
  fi
  name=$(mktemp -u "$parent/kav-${0##*/}.XXXXXX")
  scratch_pending=$name
  # mkdir makes the name or fails where anything has it already.
  mkdir -m "$mode" "$name" || {
    scratch_pending=""
    die "cannot make a scratch directory in $parent"
  }
  scratch=$name
  scratch_pending=""
}

# kav_version: the version of the last entry of debian/changelog, as the
# build's project() takes it (cmake/version.cmake).
kav_version() {
  cmake -P "$kav_root/cmake/version.cmake"
}

# kav_programs [streaming|echo]: the programs of programs/list.cmake, one a
# line; only the streaming ones, or only those that carry echo's patch.
kav_programs() {
  cmake ${1:+-DWHICH="$1"} -P "$kav_root/programs/names.cmake"
}

# kav_presets PARENT [VARIABLE]: the configure presets of CMakePresets.json
# that inherit from PARENT, one a line (cmake/presets.cmake); with VARIABLE,
# each name, a tab and that cache variable (or environment;NAME) as the
# preset gets it, macros unexpanded. The builds of the gate are these.
kav_presets() {
  case ${2:-} in
    "") cmake -DPARENT="$1" -P "$kav_root/cmake/presets.cmake" ;;
    *\;*) cmake -DPARENT="$1" -DFIELD="$2" -P "$kav_root/cmake/presets.cmake" ;;
    *) cmake -DPARENT="$1" -DFIELD="cacheVariables;$2" -P "$kav_root/cmake/presets.cmake" ;;
  esac
}

# kav_mirror [security]: the Debian archive of this machine's apt sources
# (deb822 or one-line form), or its security archive; nothing where it has
# none.
kav_mirror() {
  local uris
  uris=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null) || true
  [ -n "$uris" ] || uris=$(awk '$1 == "deb" { print $2 }' /etc/apt/sources.list 2>/dev/null) || true
  if [ "${1:-}" = security ]; then
    grep -m 1 security <<<"$uris" || true
  else
    grep -v -m 1 security <<<"$uris" || true
  fi
}

# kav_hardening_check PROGRAM [OPTION...]: hardening-check passes PROGRAM,
# with Debian's hardening set less what no program here can carry: the x86
# IBT and SHSTK note, which a program has only when every object of its link
# does, and the C library's start files (Scrt1.o, crti.o, crtn.o) of Debian
# 12 and 13 carry none (ld -z cet-report=warning names them); and, off
# arm64, the AArch64 BTI and PAC note that hardening-check 2.25 (Debian 13)
# calls branch protection. OPTIONs go to hardening-check (--nofortify).
kav_hardening_check() {
  local program=$1 skip=(--nocfprotection)
  shift
  # (hardening-check --help exits with status 1.)
  if [ "$(dpkg --print-architecture)" != arm64 ] && [[ $(hardening-check --help 2>&1 || true) == *--nobranchprotection* ]]; then
    skip+=(--nobranchprotection)
  fi
  hardening-check "${skip[@]}" "$@" --quiet "$program" || die "$program is not hardened"
}

# kav_run_tests TREE CTEST_ARGS...: runs the tests of the build tree TREE
# and says how many passed and how many skipped; shows their whole output
# when one fails, and fails when none ran. Needs the scratch directory.
kav_run_tests() {
  local tree=$1 log total skipped
  shift
  [ -n "$scratch" ] || die "kav_run_tests needs make_scratch first"
  log=$(mktemp "$scratch/tests.XXXXXX") || die "cannot make a log in $scratch"
  if ! (cd "$tree" && ctest --output-on-failure --no-tests=error "$@") >"$log" 2>&1; then
    cat "$log" >&2
    die "tests failed in $tree"
  fi
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
  skipped=$(grep -c '(Skipped)$' "$log") || true
  [ -n "$total" ] && [ "$total" -gt 0 ] || die "no tests ran in $tree"
  echo "   $total tests: $((total - skipped)) passed, $skipped skipped"
}

# kav_install_dir [BUILD_DIR]: the directory under the prefix that the
# programs install into, as the build tree has it (KAV_INSTALL_DIR of
# CMakeLists.txt).
kav_install_dir() {
  local dir
  dir=$(cmake -N -LA "${1:-$BUILD_DIR}" | sed -n 's/^KAV_INSTALL_DIR:[A-Z]*=//p')
  [ -n "$dir" ] || die "${1:-$BUILD_DIR} is no configured build tree (make build makes one)"
  echo "$dir"
}

# kav_path NAME VALUE: VALUE, a directory that make hands over, with a
# leading ~ or ~/ made $HOME (a shell expands it after `=` only in some
# cases), made absolute; ~user, another user's home, is refused.
kav_path() {
  local value=$2
  # The literal ~ that make hands over, as the patterns say.
  # shellcheck disable=SC2088
  case $value in
    "~") value=$HOME ;;
    "~/"*) value=$HOME/${value#"~/"} ;;
    "~"*) die "$1=$value: name that directory in full ($1=/home/...)" ;;
  esac
  case $value in
    /*) ;;
    *) value=$PWD/$value ;;
  esac
  printf '%s\n' "${value%/}"
}

# kav_manifest BUILD_DIR ROOT: the manifest of what scripts/install put
# under ROOT from that build tree; one for each place installed into.
kav_manifest() {
  printf '%s/kav-installs/%s.txt\n' "$1" "$(printf '%s' "$2" | cksum | cut -d ' ' -f 1)"
}

# kav_package_owner FILE: the installed Debian package that owns FILE, taken
# literally (dpkg-query -S takes a pattern), or nothing.
kav_package_owner() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  dpkg-query -S "$1" 2>/dev/null | file=$1 awk '
    { at = index($0, ": "); if (substr($0, at + 2) == ENVIRON["file"]) print substr($0, 1, at - 1) }' || true
}
