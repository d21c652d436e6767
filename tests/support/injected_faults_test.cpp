// The harness's guarantees against faults that a test run cannot wait for:
// a fork that fails, and a parent that dies while its new child starts up.
// A seccomp filter makes each happen at a known moment, in a child of the
// test, so that the test process itself stays untouched.
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/seccomp.hpp"

namespace {

using kav_test::captured;
using kav_test::child_process;
using kav_test::descriptor;

// The exit code of a child whose kernel cannot inject the fault: the test
// is skipped.
constexpr int cannot_inject = 77;

// Tells on standard output why a child of the test gives up, and returns
// the code it exits with.
int gave_up(const char *call, int code = 2) {
  std::printf("%s: %s\n", call, std::strerror(errno));
  return code;
}

// Every call that makes a process fails with EAGAIN, as fork does for a
// user at the process limit (which does not hold for root).
bool refuse_to_fork() {
  std::vector<long> calls = {SYS_clone};
#ifdef SYS_clone3
  calls.push_back(SYS_clone3);
#endif
#ifdef SYS_fork
  calls.push_back(SYS_fork);
#endif
#ifdef SYS_vfork
  calls.push_back(SYS_vfork);
#endif
  return kav_test::refuse_calls(calls, EAGAIN);
}

// Every prctl(PR_SET_PDEATHSIG, ...) waits for the one who holds the
// returned descriptor to let it go on; -1 after a failed call.
int supervise_parent_death_signals() {
  std::vector<sock_filter> code = kav_test::filter_for_this_architecture();
  // The first argument's low half, where a little-endian target keeps an int.
  const std::uint32_t first_argument = offsetof(seccomp_data, args);
  const sock_filter steps[] = {
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(SYS_prctl), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_PDEATHSIG, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  code.insert(code.end(), std::begin(steps), std::end(steps));
  return kav_test::install_filter(code, SECCOMP_FILTER_FLAG_NEW_LISTENER);
}

// Every setpgid(0, 0), by which a new child makes its own process group,
// waits for the one who holds the returned descriptor to let it go on; -1
// after a failed call.
int supervise_own_groups() {
  std::vector<sock_filter> code = kav_test::filter_for_this_architecture();
  const auto argument = [](unsigned index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t));
  };
  // Both arguments' low halves, where a little-endian target keeps a pid_t.
  const sock_filter steps[] = {
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(SYS_setpgid), 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(0)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  code.insert(code.end(), std::begin(steps), std::end(steps));
  return kav_test::install_filter(code, SECCOMP_FILTER_FLAG_NEW_LISTENER);
}

// The next call held by the filter whose notifications come on `listener`,
// within the patience; its id is 0 when none came.
seccomp_notif next_held_call(int listener) {
  while (kav_test::wait_until_readable(listener)) {
    seccomp_notif held = {};
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &held) == 0) {
      return held;
    }
    // ENOENT: the caller went away before its call was taken.
    if (errno != ENOENT && errno != EINTR) {
      break;
    }
  }
  return {};
}

// Lets a held call go on, as if the filter had allowed it.
bool let_go_on(int listener, const seccomp_notif &held) {
  seccomp_notif_resp answer = {.id = held.id, .val = 0, .error = 0, .flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE};
  return ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0;
}

// Waits, within the patience, until `orphan`, a process that came to this
// subreaper, ends, and collects it: true when it exited with `code`. One
// still running then is killed first; only a child of this process is.
bool orphan_exits_with(pid_t orphan, int code) {
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(orphan), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return gave_up("waitid, the orphan not this process's child") == 0;
  }
  if (!kav_test::wait_until_gone(orphan)) {
    std::printf("the orphan %d still ran after the patience, and is killed\n", static_cast<int>(orphan));
    if (kill(orphan, SIGKILL) != 0 || !kav_test::wait_until_gone(orphan)) {
      return gave_up("kill") == 0;
    }
  }
  int status = 0;
  if (waitpid(orphan, &status, WNOHANG) != orphan) {
    return gave_up("waitpid") == 0;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// A fork that fails, as at a user's process limit, fails the test with
// fork's error and leaves a handle without a child, which then refuses to
// signal or wait.
TEST(InjectedFaults, FailedForkFailsTheTestAndLeavesNoChild) {
  if (!kav_test::can_filter_calls()) {
    GTEST_SKIP() << "no filter for this architecture";
  }
  const captured tried = kav_test::run_in_child([]() -> int {
    if (!refuse_to_fork()) {
      return gave_up("seccomp", cannot_inject);
    }
    child_process program;
    EXPECT_NONFATAL_FAILURE(program = kav_test::start_program("true"), "fork: Resource temporarily unavailable");
    EXPECT_EQ(program.pid(), -1);
    EXPECT_NONFATAL_FAILURE(program.signal(SIGKILL), "no child");
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  if (kav_test::exit_code(tried) == cannot_inject) {
    GTEST_SKIP() << tried.out;
  }
  EXPECT_EQ(kav_test::exit_code(tried), 0) << tried.out << tried.err;
}

// A child leads its own process group as soon as its handle exists, also
// while it has not yet made the group itself: a kill of the group, as the
// collect sends it, cannot miss a child that has just been started. Here
// the filter holds the child's own setpgid until the group is looked at.
TEST(InjectedFaults, ChildLeadsItsGroupBeforeItHasMadeItItself) {
  if (!kav_test::can_filter_calls()) {
    GTEST_SKIP() << "no filter for this architecture";
  }
  const captured supervised = kav_test::run_in_child([]() -> int {
    const descriptor listener(supervise_own_groups());
    if (!listener.is_open()) {
      return gave_up("seccomp", cannot_inject);
    }
    const child_process sleeper = kav_test::start_in_child([]() -> int {
      for (;;) {
        pause();
      }
    });
    const seccomp_notif held = next_held_call(listener.get());
    if (held.id == 0 || static_cast<pid_t>(held.pid) != sleeper.pid()) {
      return gave_up("the sleeper's setpgid");
    }
    const pid_t group = getpgid(sleeper.pid());
    std::printf("the sleeper %d is in group %d\n", static_cast<int>(sleeper.pid()), static_cast<int>(group));
    if (!let_go_on(listener.get(), held)) {
      return gave_up("the sleeper's setpgid, let go on");
    }
    return group == sleeper.pid() && !::testing::Test::HasFailure() ? 0 : 1;
  });
  if (kav_test::exit_code(supervised) == cannot_inject) {
    GTEST_SKIP() << supervised.out;
  }
  EXPECT_EQ(kav_test::exit_code(supervised), 0) << supervised.out << supervised.err;
}

// A child whose parent dies after the fork and before the child has asked
// for the parent-death signal never gets that signal: it must see that its
// parent changed, and exit. Here the starter, a child of a subreaper, starts
// `sleep 600` while the filter holds the new child's prctl; the subreaper
// kills the starter and lets the prctl go on. The orphan comes to the
// subreaper, which sees it exit with 127, or kills it after the patience.
TEST(InjectedFaults, ChildWhoseParentDiesBeforeItAsksForTheDeathSignalExits) {
  if (!kav_test::can_filter_calls()) {
    GTEST_SKIP() << "no filter for this architecture";
  }
  const captured supervised = kav_test::run_in_child([]() -> int {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) != 0) {
      return gave_up("prctl PR_SET_CHILD_SUBREAPER");
    }
    const descriptor listener(supervise_parent_death_signals());
    if (!listener.is_open()) {
      return gave_up("seccomp", cannot_inject);
    }
    child_process starter = kav_test::start_in_child([] {
      child_process sleeper = kav_test::start_program("sleep", {"600"});
      for (;;) {
        pause();
      }
      return 0;
    });
    // The starter's own start, then the sleeper's.
    const seccomp_notif starters = next_held_call(listener.get());
    if (starters.id == 0 || static_cast<pid_t>(starters.pid) != starter.pid() || !let_go_on(listener.get(), starters)) {
      return gave_up("the starter's prctl");
    }
    const seccomp_notif sleepers = next_held_call(listener.get());
    if (sleepers.id == 0) {
      return gave_up("the sleeper's prctl");
    }
    starter.signal(SIGKILL);
    if (!starter.wait_until_ended()) {
      return gave_up("the starter's end");
    }
    if (!let_go_on(listener.get(), sleepers)) {
      return gave_up("the sleeper's prctl, let go on");
    }
    const bool exited = orphan_exits_with(static_cast<pid_t>(sleepers.pid), 127);
    std::printf("the orphan %s\n", exited ? "exited with 127" : "did not exit with 127");
    return exited && !::testing::Test::HasFailure() ? 0 : 1;
  });
  if (kav_test::exit_code(supervised) == cannot_inject) {
    GTEST_SKIP() << supervised.out;
  }
  EXPECT_EQ(kav_test::exit_code(supervised), 0) << supervised.out << supervised.err;
}

}  // namespace
