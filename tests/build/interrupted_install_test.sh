#!/bin/bash
# scripts/install (the script at $1), ended by a signal while its staging
# install runs, in one of three ways ($2):
#   int         SIGINT to its process group, as Ctrl-C sends it;
#   int-caught  the same, to a cmake that catches SIGINT and exits 1, as
#               sbuild and piuparts do: still the interrupt, not a failure;
#   term        SIGTERM to the script's bash alone, as kill PID sends it,
#               while its cmake and that cmake's own child run on.
# Each time it ends by that signal (status 130 or 143), nothing that it
# started still runs, and it leaves no scratch directory. Its cmake is a
# stand-in that says when it has started and then waits.
script=$1
case=$2
tmp=$(mktemp -d) || exit 1
pid=""
# The script's group is this test's own job: while bash still counts the
# job as running (its leader not reaped, so the group's number is still
# ours), what a wrong script left in it goes with the test. The stand-in's
# sleeps end by themselves in two minutes.
end_job() {
  if [ -n "$pid" ] && jobs -rp | grep -qx "$pid"; then
    kill -KILL -- "-$pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap end_job EXIT
fail() {
  echo "$*"
  exit 1
}
mkdir "$tmp/bin" "$tmp/scratch" && mkfifo "$tmp/started" || fail "cannot set up $tmp"
# What the stand-in sets up before it says it has started, and then does.
case $case in
  int) setup=':' body='exec sleep 120' ;;
  int-caught) setup="trap 'exit 1' INT" body='sleep 120 & wait' ;;
  term) setup='sleep 120 & echo $! >"$tmp/grandchild"' body='wait' ;;
  *) fail "no case $case" ;;
esac
cat >"$tmp/bin/cmake" <<STUB || fail "cannot write the stand-in cmake"
#!/bin/bash
tmp='$tmp'
echo \$\$ >"\$tmp/child"
$setup
echo started >"\$tmp/started"
$body
STUB
chmod +x "$tmp/bin/cmake" || fail "cannot make the stand-in cmake executable"

# A job of its own, as an interactive shell starts it: a process group led
# by the script, with SIGINT at its default action, also where whoever
# started this test ignores it.
set -m
PATH="$tmp/bin:$PATH" TMPDIR="$tmp/scratch" env --default-signal=INT bash "$script" "$tmp/build" "$tmp/prefix" \
  >"$tmp/out" 2>&1 &
pid=$!
set +m
timeout 30 cat "$tmp/started" >/dev/null || fail "the install never reached its cmake"
staged=$(ls "$tmp/scratch")
[ -n "$staged" ] || fail "no scratch directory while the install runs"
[ "$case" != term ] || [ -s "$tmp/grandchild" ] || fail "the stand-in started no child"
# The start time of a process of the stand-in's that has not ended (not
# gone, nor a zombie), which no later process with the same pid shares.
started() {
  [ -r "/proc/$1/stat" ] && sed 's/.*) //' "/proc/$1/stat" | awk '$1 != "Z" && $1 != "X" { print $20 }'
}
watched=()
for name in child grandchild; do
  [ -s "$tmp/$name" ] || continue
  child=$(cat "$tmp/$name")
  watched+=("$child:$(started "$child")")
done
kill -0 "$pid" 2>/dev/null || fail "the install ended before its signal"
case $case in
  int | int-caught)
    signal=INT
    kill -INT -- "-$pid" || fail "cannot signal the install's group"
    ;;
  term)
    signal=TERM
    kill -TERM "$pid" || fail "cannot signal the install"
    ;;
esac
timeout 60 tail --pid="$pid" -f /dev/null || fail "the install still ran 60 s after SIG$signal"
wait "$pid"
status=$?
expected=$((128 + $(kill -l "$signal")))
[ "$status" -eq "$expected" ] || fail "status $status after SIG$signal, not $expected: $(cat "$tmp/out")"
for entry in "${watched[@]}"; do
  [ "$(started "${entry%%:*}")" != "${entry#*:}" ] || fail "process ${entry%%:*} that the install started still runs after it ended"
done
left=$(ls "$tmp/scratch")
[ -z "$left" ] || fail "left behind in TMPDIR: $left (was $staged)"
echo "SIG$signal while staging in $staged: status $status, nothing left running or in TMPDIR"
