// The process support itself: a wrong program must make its test fail within
// the patience and the limits, and a handle without a child must refuse.
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/reports.hpp"

namespace {

using kav_test::captured;
using kav_test::child_process;
using kav_test::destination;

constexpr std::chrono::milliseconds short_patience{200};

bool killed_by(const captured &child, int signal_number) {
  return WIFSIGNALED(child.status) && WTERMSIG(child.status) == signal_number;
}

TEST(Process, ChildThatNeverEndsIsKilledAndCollectedOnceThePatienceRunsOut) {
  for (const destination to : {destination::capture_file, destination::pipe, destination::terminal}) {
    SCOPED_TRACE(static_cast<int>(to));
    child_process sleeper = kav_test::start_program("sleep", {"600"}, {.out = {to}});
    sleeper.set_wait_limit(short_patience);
    captured result;
    EXPECT_NONFATAL_FAILURE(result = sleeper.finish(), "was killed");
    EXPECT_FALSE(result.ended_by_itself);
    EXPECT_TRUE(killed_by(result, SIGKILL));
    EXPECT_EQ(kav_test::exit_code(result), -1);
    EXPECT_EQ(kav_test::killing_signal(result), 0);
    EXPECT_EQ(sleeper.pid(), -1);
  }
}

// A child that ends while another process keeps its output open: finish()
// waits for the output's end only as long as the patience.
TEST(Process, OutputKeptOpenPastTheChildsEndEndsTheWaitAfterThePatience) {
  child_process shell = kav_test::start_program("sh", {"-c", "sleep 5 & exit 0"}, {.out = {destination::pipe}});
  shell.set_wait_limit(short_patience);
  captured result;
  EXPECT_NONFATAL_FAILURE(result = shell.finish(), "its output, had not ended");
  EXPECT_EQ(shell.pid(), -1);
}

// A child that its SIGKILL does not end (here: held at its exit by a
// tracer) fails the collect after the wait limit, which names it and its
// state, and is left to the test: no collect waits without end. The tracer
// is a child of its own, whose end lets the traced child go on and exit.
TEST(Process, CollectOfAChildThatOutlivesItsKillEndsAfterTheWaitLimit) {
  if (kav_test::under_emulator) {
    GTEST_SKIP() << "qemu-user does not emulate ptrace";
  }
  child_process sleeper = kav_test::start_program("sleep", {"600"});
  sleeper.set_wait_limit(short_patience);
  const pid_t traced = sleeper.pid();
  ASSERT_GT(traced, 0);
  child_process tracer = kav_test::start_in_child(
      [traced]() -> int {
        const bool seized = ptrace(PTRACE_SEIZE, traced, nullptr, PTRACE_O_TRACEEXIT) == 0;
        if (!seized) {
          std::perror("ptrace");
        }
        if (write(STDOUT_FILENO, seized ? "y" : "n", 1) != 1 || !seized) {
          return 1;
        }
        for (;;) {
          pause();
        }
      },
      {.out = {destination::pipe}});
  if (tracer.read_output(1) != "y") {
    GTEST_SKIP() << "cannot trace a child: " << tracer.finish().err;
  }
  EXPECT_NONFATAL_FAILURE(sleeper = child_process(), "ms after SIGKILL, in state t (tracing stop)");
  tracer.signal(SIGKILL);
  EXPECT_EQ(kav_test::killing_signal(tracer.finish()), SIGKILL);
  ASSERT_TRUE(kav_test::wait_until_gone(traced));
  int status = 0;
  ASSERT_EQ(waitpid(traced, &status, WNOHANG), traced);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A child's own children are in its process group, which finish() ends: a
// sleeper that the shell leaves behind does not outlive the test.
TEST(Process, WhatAChildStartsEndsWithItsGroup) {
  child_process shell = kav_test::start_program("sh", {"-c", "sleep 600 >/dev/null 2>&1 & echo $!"});
  const captured result = shell.finish();
  ASSERT_EQ(kav_test::exit_code(result), 0) << result.err;
  const pid_t sleeper = static_cast<pid_t>(std::strtol(result.out.c_str(), nullptr, 10));
  ASSERT_GT(sleeper, 0) << result.out;
  EXPECT_TRUE(kav_test::wait_until_gone(sleeper)) << "the shell's sleep " << sleeper << " outlived it";
}

// A child that leaves its group still ends with its handle: the harness
// kills the child itself, not only its group. (setsid is refused to a
// group's leader, which the harness makes each child; it can join another
// group of its session, here another child's, which a group kill of its
// own would then miss.)
TEST(Process, ChildThatLeavesItsGroupEndsWithItsHandle) {
  child_process anchor = kav_test::start_program("sleep", {"600"});
  const pid_t group = anchor.pid();
  ASSERT_GT(group, 0);
  // The child leaves once told to: after the harness has made its group,
  // which it would otherwise make again over the child's move.
  int go[2] = {-1, -1};
  ASSERT_TRUE(kav_test::succeeded(pipe(go) == 0, "pipe"));
  const kav_test::descriptor go_read(go[0]);
  const kav_test::descriptor go_write(go[1]);
  child_process leaver = kav_test::start_in_child(
      [group, &go_read]() -> int {
        char told = 0;
        if (read(go_read.get(), &told, 1) != 1 || setpgid(0, group) != 0) {
          std::perror("setpgid");
          return 1;
        }
        if (write(STDOUT_FILENO, "y", 1) != 1) {
          return 1;
        }
        for (;;) {
          pause();
        }
      },
      {.out = {destination::pipe}});
  ASSERT_TRUE(kav_test::succeeded(write(go_write.get(), "g", 1) == 1, "write"));
  ASSERT_EQ(leaver.read_output(1), "y") << leaver.finish().err;
  const pid_t left = leaver.pid();
  ASSERT_EQ(getpgid(left), group);
  leaver = child_process();
  EXPECT_TRUE(kav_test::wait_until_gone(left)) << "the child " << left << " outlived its handle";
}

// A child of a process that ends without collecting it dies with it: the
// harness's children get SIGKILL when their parent goes, however it goes.
TEST(Process, ChildDiesWithTheProcessThatStartedIt) {
  const captured starter = kav_test::run_in_child([]() -> int {
    child_process sleeper = kav_test::start_program("sleep", {"600"});
    std::printf("%d\n", static_cast<int>(sleeper.pid()));
    std::fflush(stdout);
    // Gone at once, past the handle's destructor, which would kill it.
    _exit(0);
  });
  ASSERT_EQ(kav_test::exit_code(starter), 0) << starter.err;
  const pid_t sleeper = static_cast<pid_t>(std::strtol(starter.out.c_str(), nullptr, 10));
  ASSERT_GT(sleeper, 0) << starter.out;
  EXPECT_TRUE(kav_test::wait_until_gone(sleeper)) << "sleep " << sleeper << " outlived the process that started it";
}

// Each child runs within the harness's limits, as it reports them itself.
TEST(Process, ChildRunsWithinTheFileSizeAndAddressSpaceLimits) {
  if (kav_test::under_emulator) {
    GTEST_SKIP() << "qemu-user keeps the address-space limit to itself";
  }
  child_process reader = kav_test::start_program("cat", {"/proc/self/limits"});
  const captured limits = reader.finish();
  // A limit's line: its name, then the soft and the hard limit.
  const auto limit = [&](const std::string &name) {
    const std::size_t at = limits.out.find(name);
    if (at == std::string::npos) {
      return std::string("missing");
    }
    std::istringstream line(limits.out.substr(at + name.size(), limits.out.find('\n', at) - at - name.size()));
    std::string soft;
    std::string hard;
    line >> soft >> hard;
    return soft + " " + hard;
  };
  const std::string file_size = std::to_string(kav_test::output_limit);
  EXPECT_EQ(limit("Max file size"), file_size + " " + file_size) << limits.out;
  EXPECT_EQ(limit("Max core file size"), "0 0") << limits.out;
  if (kav_test::children_have_address_limit()) {
    const std::string address_space = std::to_string(kav_test::child_address_space);
    EXPECT_EQ(limit("Max address space"), address_space + " " + address_space) << limits.out;
  }
}

// A program stuck once costs one patience: later waits on it end at once,
// and finish() kills it without waiting again.
TEST(Process, WaitsOnAChildThatRanOutOfPatienceEndAtOnce) {
  if (kav_test::under_emulator) {
    GTEST_SKIP() << "qemu-user catches SIGINT itself in the child until its exec";
  }
  child_process sleeper = kav_test::start_program("sleep", {"600"});
  sleeper.set_wait_limit(short_patience);
  EXPECT_FALSE(sleeper.wait_until_caught(SIGINT));
  EXPECT_TRUE(sleeper.stuck());
  sleeper.set_wait_limit(kav_test::patience);
  EXPECT_FALSE(sleeper.wait_until_blocked(1000));
  EXPECT_FALSE(sleeper.wait_until_stopped());
  captured result;
  EXPECT_NONFATAL_FAILURE(result = sleeper.finish(), "was killed");
  EXPECT_TRUE(killed_by(result, SIGKILL));
}

// A read of output that never comes, or ends short, fails the test and ends.
TEST(Process, ReadOfOutputThatNeverComesEndsAfterThePatience) {
  child_process sleeper = kav_test::start_program("sleep", {"600"}, {.out = {destination::pipe}});
  sleeper.set_wait_limit(short_patience);
  // Not what the read gives, so that the test sees the read's own result.
  std::string text = "unread";
  // cppcheck-suppress redundantInitialization
  EXPECT_NONFATAL_FAILURE(text = sleeper.read_output(10), "0 of 10 bytes came, and the patience ran out");
  EXPECT_EQ(text, "");
  EXPECT_TRUE(sleeper.stuck());
  EXPECT_NONFATAL_FAILURE(sleeper.finish(), "was killed");

  child_process brief = kav_test::start_program("printf", {"abc"}, {.out = {destination::pipe}});
  EXPECT_NONFATAL_FAILURE(text = brief.read_output(10), "3 of 10 bytes came, and then the output ended");
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(kav_test::exit_code(brief.finish()), 0);
}

TEST(Process, ChildThatWritesWithoutEndIsStoppedAtTheOutputLimit) {
  // On a pipe finish() stops reading at the limit and kills the child.
  child_process on_pipe = kav_test::start_program("yes", {}, {.out = {destination::pipe}});
  captured piped;
  EXPECT_NONFATAL_FAILURE(piped = on_pipe.finish(), "more than");
  EXPECT_TRUE(killed_by(piped, SIGKILL));
  EXPECT_GT(piped.out.size(), kav_test::output_limit);
  EXPECT_LT(piped.out.size(), 2 * kav_test::output_limit);
  // Into a capture file the file-size limit ends it.
  child_process into_file = kav_test::start_program("yes");
  const captured filed = into_file.finish();
  EXPECT_EQ(kav_test::killing_signal(filed), SIGXFSZ);
  EXPECT_EQ(filed.out.size(), kav_test::output_limit);
}

TEST(Process, ChildThatAllocatesWithoutEndRunsOutOfAddressSpace) {
  if (kav_test::under_emulator) {
    GTEST_SKIP() << "qemu-user keeps the address-space limit to itself";
  }
  if (!kav_test::children_have_address_limit()) {
    GTEST_SKIP() << "the sanitizers' builds reserve their shadow memory up front, so children have no address limit";
  }
  constexpr std::size_t mebibyte = std::size_t{1} << 20;
  constexpr int out_of_memory = 3;
  const captured child = kav_test::run_in_child([] {
    // Never touched, so never resident: only the address space fills up.
    // The blocks are never freed on purpose; each address goes to a volatile,
    // so that the compiler cannot drop the allocation (clang++ would).
    for (;;) {
      const void *volatile block = std::malloc(mebibyte);  // NOLINT(clang-analyzer-unix.Malloc)
      if (block == nullptr) {
        return out_of_memory;
      }
    }
  });
  EXPECT_EQ(kav_test::exit_code(child), out_of_memory);
}

TEST(Process, HandleWithoutAChildRefusesToSignalOrWait) {
  child_process never_started;
  EXPECT_NONFATAL_FAILURE(never_started.signal(SIGINT), "no child");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(never_started.wait_until_caught(SIGINT)), "no child");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(never_started.wait_until_writing()), "no child");
  captured result;
  EXPECT_NONFATAL_FAILURE(result = never_started.finish(), "no child");
  EXPECT_FALSE(result.ended_by_itself);

  child_process collected = kav_test::start_program("true");
  EXPECT_EQ(kav_test::exit_code(collected.finish()), 0);
  EXPECT_NONFATAL_FAILURE(collected.signal(SIGKILL), "no child");
  EXPECT_NONFATAL_FAILURE(collected.finish(), "no child");
}

// A test that held the output and failed before releasing it still ends:
// finish() lets the output go first.
TEST(Process, FinishLetsHeldOutputGoBeforeItWaits) {
  if (kav_test::under_emulator) {
    GTEST_SKIP() << "qemu-user cannot exec the target's echo";
  }
  for (const destination to : {destination::terminal, destination::pipe}) {
    SCOPED_TRACE(static_cast<int>(to));
    child_process echo = kav_test::start_armed(kav_test::program_path("echo"), {.out = {.to = to, .one_page = true}});
    ASSERT_TRUE(echo.armed());
    echo.hold_output();
    echo.signal(SIGINT);
    EXPECT_TRUE(echo.wait_until_writing());
    const captured result = echo.finish();
    EXPECT_EQ(kav_test::exit_code(result), 0);
  }
}

// Started from a test process that ignores SIGINT and SIGQUIT, blocks
// SIGUSR1 and has a descriptor open across exec, as a shell's background job
// or a caller can leave it, a program still starts with no signal ignored or
// blocked and with only its three standard descriptors (ls adds its own
// listing of /proc/self/fd), and a child ends by a SIGINT sent at once.
TEST(Process, ProgramStartsWithDefaultSignalsAndOnlyItsStandardDescriptors) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_int = {};
  struct sigaction old_quit = {};
  ASSERT_EQ(sigaction(SIGINT, &ignore, &old_int), 0);
  ASSERT_EQ(sigaction(SIGQUIT, &ignore, &old_quit), 0);
  sigset_t user_signal;
  sigemptyset(&user_signal);
  sigaddset(&user_signal, SIGUSR1);
  sigset_t old_mask;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &user_signal, &old_mask), 0);
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);

  child_process status = kav_test::start_program("grep", {"^Sig[IB]", "/proc/self/status"});
  const captured signals = status.finish();
  child_process listing = kav_test::start_program("ls", {"/proc/self/fd"});
  const captured descriptors = listing.finish();
  // Nor is a SIGINT sent at once lost to a child that has not yet set itself
  // up, whether it runs code or a program.
  child_process code = kav_test::start_in_child([]() -> int {
    for (;;) {
      pause();
    }
  });
  code.signal(SIGINT);
  const captured code_end = code.finish();
  child_process program = kav_test::start_program("sleep", {"600"});
  program.signal(SIGINT);
  const captured program_end = program.finish();

  EXPECT_EQ(close(stray), 0);
  EXPECT_EQ(sigprocmask(SIG_SETMASK, &old_mask, nullptr), 0);
  EXPECT_EQ(sigaction(SIGQUIT, &old_quit, nullptr), 0);
  EXPECT_EQ(sigaction(SIGINT, &old_int, nullptr), 0);
  // Signals 32 and 33 are the C library's own, which sigaction refuses to
  // change: whether they are ignored is the environment's, not the harness's.
  // Each mask in hex after its name, or all bits set when the line is missing.
  const auto mask = [&](const std::string &name) {
    const std::size_t at = signals.out.find(name + ":\t");
    return at == std::string::npos ? ~0ULL : std::strtoull(signals.out.c_str() + at + name.size() + 2, nullptr, 16);
  };
  constexpr unsigned long long reserved = 3ULL << 31;
  EXPECT_EQ(mask("SigBlk") & ~reserved, 0U) << signals.out;
  EXPECT_EQ(mask("SigIgn") & ~reserved, 0U) << signals.out;
  EXPECT_EQ(descriptors.out, "0\n1\n2\n3\n");
  EXPECT_EQ(kav_test::killing_signal(code_end), SIGINT);
  EXPECT_EQ(kav_test::killing_signal(program_end), SIGINT);
}

TEST(Process, FailedExecIsToldOnStandardErrorWithStatus127) {
  child_process missing = kav_test::start_program("/nonexistent/kav-program");
  const captured result = missing.finish();
  EXPECT_EQ(kav_test::exit_code(result), 127);
  EXPECT_EQ(result.err, std::string("kav test child: execvpe: ") + std::strerror(ENOENT) + "\n");
}

}  // namespace
