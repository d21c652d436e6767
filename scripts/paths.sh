# Sourced by the scripts that take a directory from make. A shell expands a
# leading ~ in `make install PREFIX=~/x` only in some shells (bash does after
# `=`, dash does not), so make may hand it over as it was written.
#   kav_path NAME VALUE: prints VALUE with a leading ~ or ~/ made $HOME, and
#   made absolute; refuses ~user, which names another user's home.
kav_path() {
  kav_value=$2
  case $kav_value in
    "~") kav_value=$HOME ;;
    "~/"*) kav_value=$HOME/${kav_value#"~/"} ;;
    "~"*)
      echo "kav: $1=$kav_value: name that directory in full ($1=/home/...)" >&2
      return 1
      ;;
  esac
  case $kav_value in
    /*) ;;
    *) kav_value=$PWD/$kav_value ;;
  esac
  printf '%s\n' "${kav_value%/}"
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
