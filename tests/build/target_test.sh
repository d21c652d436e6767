#!/bin/bash
# Each FILE is built for the Debian architecture ARCH: an ELF file of its
# word size, for another machine than this one's, that needs no libatomic
# (the programs use no atomics; GoogleTest's may, on armel). TRIPLE, the
# compiler's target, is ARCH's GNU type ("" where the compiler has none).
#   target_test.sh ARCH TRIPLE FILE...
arch=$1
triple=$2
shift 2
bits=$(dpkg-architecture -a "$arch" -q DEB_HOST_ARCH_BITS 2>/dev/null) || { echo "dpkg-architecture knows no $arch"; exit 1; }
if [ -n "$triple" ]; then
  gnu=$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
  [ "$gnu" = "$triple" ] || { echo "the compiler's target is $triple, and $arch's GNU type $gnu"; exit 1; }
fi
host=$(readelf -h /proc/self/exe | sed -n 's/^ *Machine: *//p')
for file in "$@"; do
  header=$(readelf -h "$file") || { echo "$file: no ELF file"; exit 1; }
  class=$(sed -n 's/^ *Class: *ELF//p' <<<"$header")
  machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
  [ "$class" = "$bits" ] || { echo "$file: ELF$class, not the $bits bits of $arch"; exit 1; }
  [ -n "$machine" ] && [ "$machine" != "$host" ] || { echo "$file: built for $machine, this machine's, not for $arch"; exit 1; }
  case ${file##*/} in
    *_test) ;;
    *) if readelf -d "$file" | grep -q 'NEEDED.*libatomic'; then echo "$file needs libatomic"; exit 1; fi ;;
  esac
  echo "$file: ELF$class, $machine"
done
