#!/usr/bin/perl
# Runs COMMAND as an interactive shell starts a job: in a process group that
# it leads, with SIGINT at its default action, and writes to OUT how it
# ended ("signal N" or "exit N"). SIGINT to this process goes to the group,
# as Ctrl-C sends it; SIGTERM to the command alone; SIGUSR1 kills the group.
# Its pid stays the command's own until this process has reaped it, so none
# of these reaches another process.
#   perl job.pl OUT COMMAND...
use strict;
use warnings;
use POSIX qw(:sys_wait_h :signal_h);
my $out = shift;
my $set = POSIX::SigSet->new(SIGINT, SIGTERM, SIGUSR1, SIGCHLD);
sigprocmask(SIG_BLOCK, $set) or die "sigprocmask: $!";
my $pid = fork // die "fork: $!";
if ($pid == 0) {
  POSIX::setpgid(0, 0);
  $SIG{INT} = "DEFAULT";
  sigprocmask(SIG_UNBLOCK, $set);
  exec @ARGV or POSIX::_exit(127);
}
POSIX::setpgid($pid, $pid);
$SIG{INT} = sub { kill "INT", -$pid };
$SIG{TERM} = sub { kill "TERM", $pid };
$SIG{USR1} = sub { kill "KILL", -$pid };
$SIG{CHLD} = sub {};
sigsuspend(POSIX::SigSet->new) until waitpid($pid, WNOHANG) == $pid;
open my $f, ">", $out or die "$out: $!";
print $f WIFSIGNALED($?) ? "signal " . WTERMSIG($?) : "exit " . WEXITSTATUS($?), "\n";
close $f or die "$out: $!";
