#!/bin/bash
# scripts/install (the script at $1), ended by a signal while its staging
# install runs, in one of these ways ($2):
#   int         SIGINT to its process group, as Ctrl-C sends it;
#   int-caught  the same, to a cmake that catches SIGINT and exits 1, as
#               sbuild and piuparts do: still the interrupt, not a failure;
#   int-twice   the same, and a second Ctrl-C while what it started is
#               still ending, which must not cut the clean-up short;
#   term        SIGTERM to the script's bash alone, as kill PID sends it,
#               while its cmake and that cmake's own child run on;
#   daemon      the same, where cmake has left a daemon in a session of its
#               own, whose parent has already ended;
#   zombie      the same, where cmake has a child that has ended and that
#               it never reaps;
#   writer      the same, where cmake's child writes into the scratch
#               directory until it is ended;
#   manifest    SIGINT while the manifest is written (its sort, a
#               stand-in, waits): no manifest is left half written, nor
#               its new copy;
#   real        SIGINT during the real install, after the staged one: the
#               manifest of what it installs is on record.
# Each time the script dies by that signal (the caller sees the signal, not
# only a status of 128+N), within 10 s, though what it started may take 20 s
# before it is killed; nothing that it started is left, zombies included,
# and it leaves nothing in TMPDIR. Its cmake is a stand-in: the staged
# install writes the file it lists into DESTDIR, and the one interrupted
# says when it has started and then waits.
script=$1
case=$2
here=$(dirname "$0")
# shellcheck source=stand_ins.sh
. "$here/stand_ins.sh"
use_stand_ins
mkdir "$tmp/bin" "$tmp/scratch" && mkfifo "$tmp/started" "$tmp/cleaning" "$tmp/go" "$tmp/ready" "$tmp/zombie" || fail "cannot set up $tmp"
# A child of the stand-in that ends on SIGINT as on SIGTERM: the SIGINT that
# a non-interactive bash's background child starts with ignored is put back.
child='env --default-signal=INT sleep 120 & echo $! >>"$tmp/pids"'
# What the stand-in sets up before it says it has started, and then does.
case $case in
  int) setup=$child body='exec sleep 120' ;;
  int-caught) setup="trap 'exit 1' INT; $child" body='wait' ;;
  int-twice)
    # A child that takes its time over SIGTERM: it says so, then waits for
    # the test, which meanwhile sends the second Ctrl-C. The stand-in says
    # it has started only once the child has recorded itself and its own.
    setup='bash -c '\''trap "" INT; trap "echo >\"$1/cleaning\"; read -r _ <\"$1/go\"; exit 0" TERM; echo $$ >>"$1/pids"; sleep 120 & echo $! >>"$1/pids"; echo >"$1/ready"; wait'\'' _ "$tmp" & read -r _ <"$tmp/ready"'
    body='exec sleep 120'
    ;;
  term) setup=$child body='wait' ;;
  daemon) setup='sh -c '\''setsid sleep 120 & echo $! >>"$1/pids"; exit 0'\'' _ "$tmp"' body='exec sleep 120' ;;
  # A child that ends when the test says so, after its parent has become a
  # sleep that never reaps it.
  zombie) setup='(read -r _ <"$tmp/zombie") & echo $! >>"$tmp/pids"' body='exec sleep 120' ;;
  writer) setup='(i=0; while :; do : >"$DESTDIR/written.$((i += 1))"; done) & echo $! >>"$tmp/pids"' body='exec sleep 120' ;;
  manifest | real) setup=$child body='exec sleep 120' ;;
  *) fail "no case $case" ;;
esac
# Where the install is cut short: in its staged cmake, in the manifest's
# sort, or in the real cmake.
case $case in
  manifest | real) stop=$case ;;
  *) stop=staged ;;
esac
installed=$tmp/prefix/libexec/kav/echo
cat >"$tmp/bin/cmake" <<STUB || fail "cannot write the stand-in cmake"
#!/bin/bash
tmp='$tmp'
case \$DESTDIR in
  "\$tmp/scratch/"*) call=staged ;;
  *) call=real ;;
esac
if [ "\$call" = staged ]; then
  mkdir -p "\$DESTDIR${installed%/*}" && : >"\$DESTDIR$installed" && echo '$installed' >"\$2/install_manifest.txt" || exit 1
fi
[ "\$call" = '$stop' ] || exit 0
echo \$\$ >>"\$tmp/pids"
$setup
echo started >"\$tmp/started"
$body
STUB
# The manifest's sort, where the case stops there; the system's otherwise.
if [ "$stop" = manifest ]; then
  printf '#!/bin/bash\ntmp=%q\necho $$ >>"$tmp/pids"\n%s\necho started >"$tmp/started"\nexec sleep 120\n' "$tmp" "$child" >"$tmp/bin/sort"
  chmod +x "$tmp/bin/sort" || fail "cannot make the stand-in sort executable"
fi
chmod +x "$tmp/bin/cmake" || fail "cannot make the stand-in cmake executable"
mkdir "$tmp/build" || fail "cannot make $tmp/build"

# The script, as an interactive shell starts a job, under this test's child
# (tests/build/job.pl says how it is signalled).
perl "$here/job.pl" "$tmp/ended" env PATH="$tmp/bin:$PATH" TMPDIR="$tmp/scratch" bash "$script" "$tmp/build" "$tmp/prefix" \
  >"$tmp/out" 2>&1 &
job=$!
timeout 30 cat "$tmp/started" >/dev/null || fail "the install never reached its $stop step: $(cat "$tmp/out")"
staged=$(ls "$tmp/scratch")
[ -n "$staged" ] || fail "no scratch directory while the install runs"
[ "$stop" != staged ] || [ -e "$tmp/scratch/$staged/stage$installed" ] || fail "the staged install is not in the scratch directory"
[ "$(wc -l <"$tmp/pids")" -ge 2 ] || fail "the stand-in started no child"
# The start time of a process, zombie or not, which no later process with
# the same pid shares.
started() {
  [ -r "/proc/$1/stat" ] && sed 's/.*) //' "/proc/$1/stat" | awk '{ print $20 }'
}
watched=()
while read -r child; do
  since=$(started "$child") && [ -n "$since" ] || fail "process $child ended before the signal"
  watched+=("$child:$since")
done <"$tmp/pids"
if [ "$case" = zombie ]; then
  # Once the stand-in is the sleep, which reaps nothing, its child ends.
  stand_in=$(head -n 1 "$tmp/pids")
  zombie=$(tail -n 1 "$tmp/pids")
  timeout 10 bash -c 'until [ "$(cat "/proc/$1/comm")" = sleep ]; do sleep 0.05; done' _ "$stand_in" ||
    fail "the stand-in $stand_in never became its sleep"
  echo >"$tmp/zombie"
  timeout 10 bash -c 'until [ "$(sed "s/.*) //" "/proc/$1/stat" | cut -d " " -f 1)" = Z ]; do sleep 0.05; done' _ "$zombie" ||
    fail "the stand-in's child $zombie did not become a zombie"
fi
case $case in
  int* | manifest | real) signal=INT ;;
  *) signal=TERM ;;
esac
kill "-$signal" "$job" || fail "cannot signal the install"
if [ "$case" = int-twice ]; then
  timeout 10 cat "$tmp/cleaning" >/dev/null || fail "the stand-in's child was not asked to end"
  kill -INT "$job" || fail "cannot signal the install a second time"
  echo >"$tmp/go"
fi
timeout 10 tail --pid="$job" -f /dev/null || fail "the install still ran 10 s after SIG$signal"
wait "$job" || fail "the job runner failed"
ended=$(cat "$tmp/ended")
[ "$ended" = "signal $(kill -l "$signal")" ] || fail "ended with $ended after SIG$signal, not by it: $(cat "$tmp/out")"
for entry in "${watched[@]}"; do
  [ "$(started "${entry%%:*}")" != "${entry#*:}" ] || fail "process ${entry%%:*} that the install started is still there after it ended"
done
left=$(ls "$tmp/scratch")
[ -z "$left" ] || fail "left behind in TMPDIR: $left (was $staged)"
records=$(ls -A "$tmp/build/kav-installs" 2>/dev/null)
case $stop in
  staged | manifest) [ -z "$records" ] || fail "an install cut short before its manifest left $records in $tmp/build/kav-installs" ;;
  real)
    [ "$(wc -w <<<"$records")" -eq 1 ] && [ "${records%.txt}" != "$records" ] || fail "not one manifest on record: $records"
    grep -qxF "file $installed" "$tmp/build/kav-installs/$records" || fail "the manifest does not name $installed: $(cat "$tmp/build/kav-installs/$records")"
    ;;
esac
echo "SIG$signal in the $stop step, scratch $staged: died by it, ${#watched[@]} processes it started gone, nothing left in TMPDIR"
