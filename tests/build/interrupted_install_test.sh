#!/bin/bash
# scripts/install (the script at $1), interrupted as Ctrl-C does (SIGINT to
# its process group) while its staging install runs: it ends with status
# 130 and leaves no scratch directory. Its cmake is a stand-in that says when
# it has started and then waits.
script=$1
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "$*"
  exit 1
}
mkdir "$tmp/bin" "$tmp/scratch" && mkfifo "$tmp/started" || fail "cannot set up $tmp"
cat >"$tmp/bin/cmake" <<STUB || fail "cannot write the stand-in cmake"
#!/bin/bash
echo started >"$tmp/started"
exec sleep 600
STUB
chmod +x "$tmp/bin/cmake" || fail "cannot make the stand-in cmake executable"

# A job of its own, as an interactive shell starts it: a process group led
# by the script, with SIGINT at its default action, also where whoever
# started this test ignores it.
set -m
PATH="$tmp/bin:$PATH" TMPDIR="$tmp/scratch" env --default-signal=INT bash "$script" "$tmp/build" "$tmp/prefix" &
pid=$!
set +m
timeout 30 cat "$tmp/started" >/dev/null || fail "the install never reached its cmake"
staged=$(ls "$tmp/scratch")
[ -n "$staged" ] || fail "no scratch directory while the install runs"
kill -0 "$pid" 2>/dev/null || fail "the install ended before its SIGINT"
kill -INT -- "-$pid" || fail "cannot signal the install's group"
timeout 30 tail --pid="$pid" -f /dev/null || { kill -KILL -- "-$pid"; fail "the install still ran 30 s after SIGINT"; }
wait "$pid"
status=$?
[ "$status" -eq 130 ] || fail "status $status after SIGINT, not 130"
left=$(ls "$tmp/scratch")
[ -z "$left" ] || fail "left behind in TMPDIR: $left (was $staged)"
echo "interrupted while staging in $staged: status 130, nothing left"
