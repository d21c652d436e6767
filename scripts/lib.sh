#!/bin/bash
# The one library of the scripts, sourced first by each:
#   . "$(dirname "$0")/lib.sh"
# It sets bash's strict mode, and runs the script as the child of
# scripts/reap, a child subreaper: every process that the script starts
# comes back to it when its parent ends, and when the script ends, however
# it ends, reap ends what still runs, removes the scratch directory and
# ends as the script did, by its signal too. A script that needs a scratch
# directory for what it makes for its own use says so before it sources
# this file: kav_scratch=private (under TMPDIR), or kav_scratch=shared
# (under /tmp, for what runs there as another user); lib.sh names it in
# $scratch. A tool that catches SIGINT and exits with a status of its own
# (sbuild, piuparts) is taken for the interrupt that it was: the INT trap
# runs as soon as that tool has exited, before its status is looked at.
set -euo pipefail

kav_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kav_root=${kav_scripts%/*}
if [ "${KAV_REAPED:-}" != "$$" ]; then
  case ${kav_scratch:-} in
    "") exec perl "$kav_scripts/reap" "$BASH" "$0" "$@" ;;
    private) exec perl "$kav_scripts/reap" --scratch "${0##*/}" "$BASH" "$0" "$@" ;;
    shared) exec perl "$kav_scripts/reap" --shared-scratch "${0##*/}" "$BASH" "$0" "$@" ;;
    *) echo "kav: kav_scratch=$kav_scratch: private or shared" >&2 && exit 2 ;;
  esac
fi
scratch=${kav_scratch:+$KAV_SCRATCH}
# kav_at_exit COMMAND: the script's own clean-up, run however it ends (an
# empty COMMAND drops it). It runs with SIGINT ignored: a Ctrl-C reaches the
# script twice, from the terminal and through reap, and bash ends at once,
# mid-way, on a second signal while it handles a first. After a SIGINT the
# script then ends by it.
kav_exit_command=""
kav_interrupted=0
kav_at_exit() {
  kav_exit_command=$1
}
kav_exit() {
  trap '' INT
  eval "$kav_exit_command" || true
  if [ "$kav_interrupted" -eq 1 ]; then
    trap - INT EXIT
    kill -INT $$
  fi
}
trap kav_exit EXIT
trap 'trap "" INT; kav_interrupted=1; exit 130' INT
# The build tree that make uses, unless the environment names another.
BUILD_DIR=${BUILD_DIR:-build}

# say MESSAGE: tells the user MESSAGE; die MESSAGE: stops the script with
# MESSAGE on stderr. Every script speaks so, whatever make target runs it.
say() {
  echo "kav: $*"
}
die() {
  echo "kav: $*" >&2
  exit 1
}
# shellcheck source=checks.sh
. "$kav_scripts/checks.sh"

# kav_fit_tmpdir DIR BLANK NOEXEC: stops the script where DIR, which a tool
# is handed under TMPDIR, has a blank in its path, or is on a noexec mount,
# in one line that names the cause and, BLANK or NOEXEC, what it breaks.
kav_fit_tmpdir() {
  local probe status=0
  case $1 in
    *[[:space:]]*) die "TMPDIR (${TMPDIR:-/tmp}) has a blank in its path, and $2; set TMPDIR to a directory without one" ;;
  esac
  probe=$(mktemp "$1/probe.XXXXXX") || die "cannot write into $1"
  { printf '#!/bin/sh\nexit 0\n' >"$probe" && chmod +x "$probe" && "$probe" 2>/dev/null; } || status=$?
  rm -f "$probe"
  [ "$status" -eq 0 ] || die "TMPDIR (${TMPDIR:-/tmp}) is on a noexec mount, and $3; set TMPDIR to a directory where programs can run"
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

# kav_builds [emulated]: the builds of the gate, one a line, as `cmake
# --list-presets` shows them, so that nothing of ours can leave one out: the
# configure presets but those that say "not in the gate", or only those run
# under qemu-user, each named for its Debian architecture. Those hide
# themselves under KAV_OTHER_ARCHITECTURES=none (the emulated preset's
# condition).
kav_builds() {
  local builds
  builds=$(cd "$kav_root" && cmake --list-presets) || die "cmake --list-presets failed"
  builds=$(awk -v only="${1:-}" '/^  "/ && !/not in the gate/ && (only == "" || /run under qemu-user/) {
    split($0, name, "\""); print name[2] }' <<<"$builds")
  [ -n "$builds" ] || [ -n "${1:-}" ] || die "cmake --list-presets lists no build of the gate"
  printf '%s\n' "$builds"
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

# kav_release: this machine's Debian release, as apt names its suite:
# bookworm, trixie, the testing release's codename (forky), or sid for
# unstable, whose /etc/os-release says the same as testing's (the codename
# and no VERSION_ID): apt's sources tell them apart.
kav_release() {
  local codename version
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  version=$(. /etc/os-release && echo "${VERSION_ID:-}")
  if [ -z "$version" ] && {
    sed -n 's/^Suites://p' /etc/apt/sources.list.d/*.sources 2>/dev/null
    awk '$1 == "deb" { print $3 }' /etc/apt/sources.list 2>/dev/null
  } | grep -qwE 'sid|unstable'; then
    echo sid
  else
    echo "$codename"
  fi
}

# kav_suites RELEASE: the suites of RELEASE that a root of it takes from the
# mirror: the release and its updates, or unstable alone, which has none.
kav_suites() {
  case $1 in
    sid | unstable) echo "$1" ;;
    *) echo "$1 $1-updates" ;;
  esac
}

# kav_apt_options: the apt options of KAV_APT_OPTIONS (apt.conf's syntax,
# such as 'Acquire::Check-Valid-Until "false";', for a mirror of unstable
# past its Valid-Until date) that the roots made here take, for mmdebstrap's
# --aptopt; nothing where it is unset. apt's own defaults hold otherwise.
kav_apt_options() {
  [ -z "${KAV_APT_OPTIONS:-}" ] || printf -- '--aptopt=%s\n' "$KAV_APT_OPTIONS"
}

# kav_run_tests TREE CTEST_ARGS...: runs the tests of the build tree TREE
# and says how many passed and how many skipped; shows their whole output
# when one fails, and fails when none ran (expect_tests_ran). Needs the
# scratch directory.
kav_run_tests() {
  local tree=$1 log summary
  shift
  [ -n "$scratch" ] || die "kav_run_tests needs a scratch directory (kav_scratch=private)"
  log=$(mktemp "$scratch/tests.XXXXXX") || die "cannot make a log in $scratch"
  # The tests' own files, the calls test's debugger socket among them, go
  # with the scratch directory, whatever ends the script.
  mkdir -p "$scratch/tmp"
  if ! (cd "$tree" && TMPDIR=$scratch/tmp ctest --output-on-failure --no-tests=error "$@") >"$log" 2>&1; then
    cat "$log" >&2
    die "tests failed in $tree"
  fi
  summary=$(expect_tests_ran "$log" "$tree") || exit 1
  echo "   $summary"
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
# literally (dpkg-query -S takes a pattern), or nothing. The lines that say
# how the file is diverted name no owner.
kav_package_owner() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  dpkg-query -S "$1" 2>/dev/null | file=$1 awk '
    /^diversion by |^local diversion / { next }
    { at = index($0, ": "); if (substr($0, at + 2) == ENVIRON["file"]) print substr($0, 1, at - 1) }' || true
}
