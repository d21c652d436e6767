#!/bin/bash
# Runs COMMAND, which must fail (a status other than 0) and say what PATTERN
# (grep -E) matches: a check shown to fail on what it must refuse, by its
# status as well as its words.
#   fails_saying.sh PATTERN COMMAND...
pattern=$1
shift
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -ne 0 ] || { echo "status 0: the check passed what it must refuse"; exit 1; }
grep -qE -- "$pattern" <<<"$out" || { echo "status $status, but no output matches: $pattern"; exit 1; }
