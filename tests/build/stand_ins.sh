#!/bin/bash
# Sourced by the tests that put stand-in tools on PATH.
# stand_in_dir: prints a new directory for them, where a program can be
# run: under TMPDIR, or, where TMPDIR is on a noexec mount, under the
# current directory (ctest's, in the build tree). Where neither lets a
# program run, says why, and the test skips (status 77).
stand_in_dir() {
  local parent dir
  for parent in "${TMPDIR:-/tmp}" "$PWD"; do
    dir=$(mktemp -d "$parent/kav-stand-ins.XXXXXX") || continue
    if printf '#!/bin/sh\nexit 0\n' >"$dir/probe" && chmod +x "$dir/probe" && "$dir/probe" 2>/dev/null; then
      rm "$dir/probe"
      printf '%s\n' "$dir"
      return 0
    fi
    rm -rf "$dir"
  done
  echo "stand-ins: Skipped" >&2
  echo "no program can run from TMPDIR (${TMPDIR:-/tmp}) or from $PWD: both are on noexec mounts" >&2
  return 77
}

# fail MESSAGE...: the test fails, saying why.
fail() {
  echo "$*"
  exit 1
}

# use_stand_ins: $tmp, a new stand_in_dir (or the test skips), removed when
# the test ends, after the group of its job, where one runs ($job: the pid
# of tests/build/job.pl, which holds the group's leader unreaped), is
# killed.
job=""
use_stand_ins() {
  tmp=$(stand_in_dir) || exit
  trap end_test EXIT
}
end_test() {
  if [ -n "$job" ] && jobs -rp | grep -qx "$job"; then
    kill -USR1 "$job"
    timeout 10 tail --pid="$job" -f /dev/null
  fi
  rm -rf "$tmp"
}
