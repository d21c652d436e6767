#!/bin/bash
# hardening-check passes PROGRAM, with Debian's hardening set less what no
# program here can carry: the x86 IBT and SHSTK note, which a program has
# only when every object of its link does, and the C library's start files
# (Scrt1.o, crti.o, crtn.o) of Debian 12 and 13 carry none (ld -z
# cet-report=warning names them); and, off arm64, the AArch64 BTI and PAC
# note that hardening-check 2.25 (Debian 13) calls branch protection.
#   hardening_check.sh PROGRAM [OPTION...]   (OPTIONs go to hardening-check)
program=$1
shift
skip=(--nocfprotection)
# (hardening-check --help exits with status 1.)
if [ "$(dpkg --print-architecture)" != arm64 ] && [[ $(hardening-check --help 2>&1 || true) == *--nobranchprotection* ]]; then
  skip+=(--nobranchprotection)
fi
hardening-check "${skip[@]}" "$@" "$program"
