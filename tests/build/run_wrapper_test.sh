#!/bin/bash
# scripts/run, make run's wrapper, with a stand-in program.
#   run_wrapper_test.sh SCRIPT CASE
# CASE is one of:
#   exit-0, exit-3  the program exits with that status, and so does the
#                   wrapper; the program starts with SIGINT at its default
#                   action;
#   late-handler    Ctrl-C under a stand-in make whose SIGINT handler
#                   begins only a while after the program has ended, as
#                   a busy make's may: the wrapper is still there when it
#                   begins (GNU make 4.4 stops with "wait: No child
#                   processes" where it is not), and the make ends by
#                   SIGINT;
#   make-4.4        Ctrl-C of the real GNU make, 4.4 or later, running the
#                   wrapper as `make run` does, three times: it ends by
#                   SIGINT each time with the program's report, and never
#                   loses its child. Skips with an older make, where
#                   nothing is lost. Run by scripts/check, not by ctest.
script=$1
case=$2
here=$(dirname "$0")
# shellcheck source=stand_ins.sh
. "$here/stand_ins.sh"
use_stand_ins
if [ "$case" = make-4.4 ]; then
  version=$(make --version 2>/dev/null | sed -n '1s/^GNU Make \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
  [ -n "$version" ] || fail "no GNU make"
  read -r major minor <<<"$version"
  if [ "$major" -lt 4 ] || { [ "$major" -eq 4 ] && [ "$minor" -lt 4 ]; }; then
    echo "make-4.4: Skipped"
    echo "GNU make $major.$minor loses no child on Ctrl-C; the case runs with 4.4 and later (Debian 13's 4.4.1)"
    exit 77
  fi
fi

# The program: says how it started with SIGINT, then exits at once with the
# case's status or, on Ctrl-C, prints its report and exits 0. It holds the
# fifo "alive" open, so that its reader sees the end of it once the program
# has ended.
case $case in
  exit-*) mode=${case#exit-} ;;
  late-handler | make-4.4) mode=interrupt ;;
  *) fail "no case $case" ;;
esac
mkfifo "$tmp/armed" "$tmp/alive" || fail "cannot make the fifos in $tmp"
export STANDIN_TMP=$tmp STANDIN_MODE=$mode
cat >"$tmp/program" <<'PROGRAM' || fail "cannot write the stand-in program"
#!/usr/bin/perl
use strict;
use warnings;
use POSIX ();
my $tmp = $ENV{STANDIN_TMP};
open my $s, '<', '/proc/self/status' or die "/proc/self/status: $!";
my %field = map { /^(\w+):\s*(\S+)/ ? ($1, $2) : () } <$s>;
my $int = hex(substr($field{SigIgn}, -1)) & 2 ? 'ignored' : hex(substr($field{SigCgt}, -1)) & 2 ? 'caught' : 'default';
open my $d, '>', "$tmp/disposition" or die "$tmp/disposition: $!";
print $d "$int\n";
close $d or die "$tmp/disposition: $!";
exit $ENV{STANDIN_MODE} if $ENV{STANDIN_MODE} ne 'interrupt';
# Read and write: a fifo so opened waits for no reader.
open my $alive, '+<', "$tmp/alive" or die "$tmp/alive: $!";
$SIG{INT} = sub { syswrite STDOUT, "report\n"; POSIX::_exit(0) };
open my $armed, '>', "$tmp/armed" or die "$tmp/armed: $!";
close $armed;
POSIX::pause() while 1;
PROGRAM
chmod +x "$tmp/program" || fail "cannot make the stand-in program executable"

if [ "${case%-*}" = exit ]; then
  out=$(bash "$script" "$tmp/program" 2>&1)
  status=$?
  [ "$status" -eq "$mode" ] || fail "the program exited $mode, the wrapper $status: $out"
  [ "$(cat "$tmp/disposition")" = default ] || fail "the program started with SIGINT $(cat "$tmp/disposition"), not at its default action"
  echo "$case: the wrapper exited $status, the program started with SIGINT at its default action"
  exit 0
fi

# The stand-in make: it catches SIGINT, and keeps it blocked until the
# program has ended (the end of "alive") and 0.3 s more. Its handler then
# looks whether its child has ended before the handler began, which is
# where GNU make 4.4 loses it; it sets SIGINT back to its default action,
# waits for the child (10 s at most), and ends by SIGINT.
cat >"$tmp/make" <<'MAKE' || fail "cannot write the stand-in make"
use strict;
use warnings;
use POSIX qw(:sys_wait_h :signal_h);
my ($alive, @command) = @ARGV;
my $int = POSIX::SigSet->new(SIGINT);
$SIG{INT} = sub {
  if (waitpid(-1, WNOHANG) > 0) {
    print STDERR "make: wait: No child processes (the wrapper ended before the handler began)\n";
    POSIX::_exit(2);
  }
  $SIG{INT} = "DEFAULT";
  $SIG{ALRM} = sub { print STDERR "make: the wrapper still ran 10 s after the handler began\n"; POSIX::_exit(3) };
  alarm 10;
  waitpid(-1, 0);
  print STDERR "make: the wrapper ended with ", $? >> 8, "\n";
  # Perl blocks the signal while its handler runs.
  sigprocmask(SIG_UNBLOCK, $int);
  kill "INT", $$;
  POSIX::_exit(4);
};
sigprocmask(SIG_BLOCK, $int) or die "sigprocmask: $!";
my $pid = fork // die "fork: $!";
if ($pid == 0) {
  sigprocmask(SIG_UNBLOCK, $int);
  exec @command or POSIX::_exit(127);
}
open my $a, "<", $alive or die "$alive: $!";
1 while <$a>;
select undef, undef, undef, 0.3;
sigprocmask(SIG_UNBLOCK, $int);
sleep 10;
print STDERR "make: no SIGINT came\n";
exit 5;
MAKE

rounds=1
[ "$case" = make-4.4 ] && rounds=3
printf 'run:\n\t@%q %q\n' "$script" "$tmp/program" >"$tmp/Makefile"
for ((round = 1; round <= rounds; round++)); do
  if [ "$case" = late-handler ]; then
    perl "$here/job.pl" "$tmp/ended" perl "$tmp/make" "$tmp/alive" bash "$script" "$tmp/program" >"$tmp/out" 2>&1 &
  else
    perl "$here/job.pl" "$tmp/ended" make --no-print-directory -f "$tmp/Makefile" run >"$tmp/out" 2>&1 &
  fi
  job=$!
  timeout 30 cat "$tmp/armed" >/dev/null || fail "the program never armed its handler: $(cat "$tmp/out")"
  kill -INT "$job" || fail "cannot send the Ctrl-C"
  timeout 20 tail --pid="$job" -f /dev/null || fail "make still ran 20 s after the Ctrl-C: $(cat "$tmp/out")"
  wait "$job" || fail "the job's reporter failed"
  job=""
  out=$(cat "$tmp/out")
  [ "$(cat "$tmp/ended")" = "signal 2" ] || fail "round $round: make ended with $(cat "$tmp/ended"), not by SIGINT: $out"
  grep -qx report <<<"$out" || fail "round $round: no report from the program: $out"
  ! grep -q "No child processes" <<<"$out" || fail "round $round: make lost its child: $out"
done
echo "$case: $rounds Ctrl-C, each time make ended by SIGINT after the program's report"
