#!/bin/bash
# The one library of the scripts, sourced first by each:
#   . "$(dirname "$0")/lib.sh"
# It sets bash's strict mode and an EXIT trap, which runs the script's own
# clean_up where it defines one and then removes the scratch directory.
# bash runs that trap also when INT, TERM or HUP ends the script, and then
# ends by the signal, so that Ctrl-C leaves nothing behind and the caller
# sees the interrupt.
set -euo pipefail

kav_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The build tree that make uses, unless the environment names another.
BUILD_DIR=${BUILD_DIR:-build}
scratch=""

kav_exit() {
  local status=$?
  trap - EXIT
  if declare -F clean_up >/dev/null; then
    clean_up || true
  fi
  [ -z "$scratch" ] || rm -rf --one-file-system "$scratch"
  exit "$status"
}
trap kav_exit EXIT

# say MESSAGE: tells the user MESSAGE; die MESSAGE: stops the script with
# MESSAGE on stderr. Every script speaks so, whatever make target runs it.
say() {
  echo "kav: $*"
}
die() {
  echo "kav: $*" >&2
  exit 1
}

# make_scratch: $scratch, a new directory that the script's end removes.
make_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/kav-${0##*/}.XXXXXX")
}

# kav_version: the version of the last entry of debian/changelog, which the
# build's project() takes too.
kav_version() {
  sed -n '1s/^kav (\([0-9.]*\)) .*/\1/p' "$kav_root/debian/changelog"
}

# kav_programs [streaming|echo]: the programs of programs/list.cmake, one a
# line; only the streaming ones, or only those that carry echo's patch.
kav_programs() {
  cmake ${1:+-DWHICH="$1"} -P "$kav_root/programs/names.cmake"
}

# kav_cross_architectures: the architectures, besides the machine's own,
# that make ci builds kav for with clang++ --target and runs under
# qemu-user, one a line: DEBIAN_ARCHITECTURE TARGET_TRIPLE QEMU. Each has a
# preset of that name (CMakePresets.json); scripts/install-deps ci installs
# their C and C++ libraries.
kav_cross_architectures() {
  printf '%s\n' "arm64 aarch64-linux-gnu qemu-aarch64" "armhf arm-linux-gnueabihf qemu-arm" \
    "ppc64el powerpc64le-linux-gnu qemu-ppc64le" "riscv64 riscv64-linux-gnu qemu-riscv64" "s390x s390x-linux-gnu qemu-s390x"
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

# kav_install_dir [BUILD_DIR]: the directory under the prefix that the
# programs install into, as the build tree has it (CMakeLists.txt).
kav_install_dir() {
  local dir
  dir=$(cmake -N -LA "${1:-$BUILD_DIR}" | sed -n 's/^CMAKE_INSTALL_LIBEXECDIR:[A-Z]*=//p')
  [ -n "$dir" ] || die "${1:-$BUILD_DIR} is no configured build tree (make build makes one)"
  echo "$dir/kav"
}

# kav_path NAME VALUE: VALUE, a directory that make hands over, with a
# leading ~ or ~/ made $HOME (a shell expands it after `=` only in some
# cases), made absolute; ~user, another user's home, is refused.
kav_path() {
  local value=$2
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
