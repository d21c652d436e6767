// The process support itself: a wrong program must make its test fail within
// the patience and the limits, and a handle without a child must refuse.
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <signal.h>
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
using kav_test::destination;
using kav_test::running_program;

constexpr std::chrono::milliseconds short_patience{200};

bool killed_by(const captured &child, int signal_number) {
  return WIFSIGNALED(child.status) && WTERMSIG(child.status) == signal_number;
}

TEST(Process, ChildThatNeverEndsIsKilledAndCollectedOnceThePatienceRunsOut) {
  for (const destination to : {destination::capture_file, destination::pipe, destination::terminal}) {
    SCOPED_TRACE(static_cast<int>(to));
    running_program sleeper = kav_test::start_program("sleep", {"600"}, {.out = {to}});
    sleeper.wait_limit = short_patience;
    captured result;
    EXPECT_NONFATAL_FAILURE(result = kav_test::finish(sleeper), "was killed");
    EXPECT_FALSE(result.ended);
    EXPECT_TRUE(killed_by(result, SIGKILL));
    EXPECT_EQ(kav_test::exit_code(result), -1);
    EXPECT_EQ(kav_test::killing_signal(result), 0);
    EXPECT_EQ(sleeper.process.pid(), -1);
  }
}

// A child that ends while another process keeps its output open: finish()
// waits for the output's end only as long as the patience.
TEST(Process, OutputKeptOpenPastTheChildsEndEndsTheWaitAfterThePatience) {
  running_program shell = kav_test::start_program("sh", {"-c", "sleep 5 & exit 0"}, {.out = {destination::pipe}});
  shell.wait_limit = short_patience;
  captured result;
  EXPECT_NONFATAL_FAILURE(result = kav_test::finish(shell), "its output, had not ended");
  EXPECT_EQ(shell.process.pid(), -1);
}

// A child's own children are in its process group, which finish() ends: a
// sleeper that the shell leaves behind does not outlive the test.
TEST(Process, WhatAChildStartsEndsWithItsGroup) {
  running_program shell = kav_test::start_program("sh", {"-c", "sleep 600 >/dev/null 2>&1 & echo $!"});
  const captured result = kav_test::finish(shell);
  ASSERT_EQ(kav_test::exit_code(result), 0) << result.err;
  const pid_t sleeper = static_cast<pid_t>(std::strtol(result.out.c_str(), nullptr, 10));
  ASSERT_GT(sleeper, 0) << result.out;
  EXPECT_TRUE(kav_test::wait_until_gone(sleeper)) << "the shell's sleep " << sleeper << " outlived it";
}

// A child of a process that ends without collecting it dies with it: the
// harness's children get SIGKILL when their parent goes, however it goes.
TEST(Process, ChildDiesWithTheProcessThatStartedIt) {
  const captured starter = kav_test::run_in_child([]() -> int {
    running_program sleeper = kav_test::start_program("sleep", {"600"});
    std::printf("%d\n", static_cast<int>(sleeper.process.pid()));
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
  running_program reader = kav_test::start_program("cat", {"/proc/self/limits"});
  const captured limits = kav_test::finish(reader);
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
  running_program sleeper = kav_test::start_program("sleep", {"600"});
  sleeper.wait_limit = short_patience;
  EXPECT_FALSE(kav_test::wait_until_caught(sleeper, SIGINT));
  EXPECT_TRUE(sleeper.process.given_up());
  sleeper.wait_limit = kav_test::patience;
  EXPECT_FALSE(kav_test::wait_until_blocked(sleeper, 1000));
  EXPECT_FALSE(kav_test::wait_until_stopped(sleeper));
  captured result;
  EXPECT_NONFATAL_FAILURE(result = kav_test::finish(sleeper), "was killed");
  EXPECT_TRUE(killed_by(result, SIGKILL));
}

// A read of output that never comes, or ends short, fails the test and ends.
TEST(Process, ReadOfOutputThatNeverComesEndsAfterThePatience) {
  running_program sleeper = kav_test::start_program("sleep", {"600"}, {.out = {destination::pipe}});
  sleeper.wait_limit = short_patience;
  std::string text = "unread";
  EXPECT_NONFATAL_FAILURE(text = kav_test::read_output(sleeper, 10), "0 of 10 bytes came, and the patience ran out");
  EXPECT_EQ(text, "");
  EXPECT_TRUE(sleeper.process.given_up());
  EXPECT_NONFATAL_FAILURE(kav_test::finish(sleeper), "was killed");

  running_program brief = kav_test::start_program("printf", {"abc"}, {.out = {destination::pipe}});
  EXPECT_NONFATAL_FAILURE(text = kav_test::read_output(brief, 10), "3 of 10 bytes came, and then the output ended");
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(kav_test::exit_code(kav_test::finish(brief)), 0);
}

TEST(Process, ChildThatWritesWithoutEndIsStoppedAtTheOutputLimit) {
  // On a pipe finish() stops reading at the limit and kills the child.
  running_program on_pipe = kav_test::start_program("yes", {}, {.out = {destination::pipe}});
  captured piped;
  EXPECT_NONFATAL_FAILURE(piped = kav_test::finish(on_pipe), "more than");
  EXPECT_TRUE(killed_by(piped, SIGKILL));
  EXPECT_GT(piped.out.size(), kav_test::output_limit);
  EXPECT_LT(piped.out.size(), 2 * kav_test::output_limit);
  // Into a capture file the file-size limit ends it.
  running_program into_file = kav_test::start_program("yes");
  const captured filed = kav_test::finish(into_file);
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
  running_program never_started;
  EXPECT_NONFATAL_FAILURE(kav_test::send_signal(never_started, SIGINT), "no child");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(kav_test::wait_until_caught(never_started, SIGINT)), "no child");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(kav_test::wait_until_writing(never_started)), "no child");
  captured result;
  EXPECT_NONFATAL_FAILURE(result = kav_test::finish(never_started), "no child");
  EXPECT_FALSE(result.ended);

  running_program collected = kav_test::start_program("true");
  EXPECT_EQ(kav_test::exit_code(kav_test::finish(collected)), 0);
  EXPECT_NONFATAL_FAILURE(kav_test::send_signal(collected, SIGKILL), "no child");
  EXPECT_NONFATAL_FAILURE(kav_test::finish(collected), "no child");
}

// A test that held the output and failed before releasing it still ends:
// finish() lets the output go first.
TEST(Process, FinishLetsHeldOutputGoBeforeItWaits) {
  if (kav_test::under_emulator) {
    GTEST_SKIP() << "qemu-user cannot exec the target's echo";
  }
  for (const destination to : {destination::terminal, destination::pipe}) {
    SCOPED_TRACE(static_cast<int>(to));
    running_program echo = kav_test::start_armed(kav_test::program_path("echo"), {.out = {.to = to, .one_page = true}});
    ASSERT_TRUE(echo.armed);
    kav_test::hold_output(echo);
    kav_test::send_signal(echo, SIGINT);
    EXPECT_TRUE(kav_test::wait_until_writing(echo));
    const captured result = kav_test::finish(echo);
    EXPECT_EQ(kav_test::exit_code(result), 0);
  }
}

// Started from a test process that ignores SIGINT and SIGQUIT, blocks
// SIGUSR1 and has a descriptor open across exec, as a shell's background job
// or a caller can leave it, a program still starts with no signal ignored or
// blocked and with only its three standard descriptors (ls adds its own
// listing of /proc/self/fd).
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

  running_program status = kav_test::start_program("grep", {"^Sig[IB]", "/proc/self/status"});
  const captured signals = kav_test::finish(status);
  running_program listing = kav_test::start_program("ls", {"/proc/self/fd"});
  const captured descriptors = kav_test::finish(listing);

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
}

TEST(Process, FailedExecIsToldOnStandardErrorWithStatus127) {
  running_program missing = kav_test::start_program("/nonexistent/kav-program");
  const captured result = kav_test::finish(missing);
  EXPECT_EQ(kav_test::exit_code(result), 127);
  EXPECT_EQ(result.err, std::string("kav test child: execvpe: ") + std::strerror(ENOENT) + "\n");
}

}  // namespace
