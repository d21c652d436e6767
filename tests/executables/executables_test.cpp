// The built programs, run as a user runs them.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/reports.hpp"
#include "tests/support/seccomp.hpp"

namespace {

using kav_test::captured;
using kav_test::child_process;
using kav_test::child_setup;
using kav_test::destination;
using kav_test::exit_code;

using kav_test::startup_line;

using program_case = kav_test::program_description;

// The ticks that a program's report shows once a few have run: none for a
// program that only starts up, one or more for the others.
std::int64_t least_ticks(const program_case &program) {
  return program.reports() ? 1 : 0;
}

std::string path_of(const program_case &program) {
  return kav_test::program_path(program.name);
}

// The preloaded library `name` (tests/preload/NAME.cpp): the build tree's, or
// the one in the directory that KAV_PRELOAD_DIR names, for programs of
// another target.
std::string preload_library(const std::string &name) {
  return kav_test::setting("KAV_PRELOAD_DIR", KAV_BUILT_PRELOAD_DIR) + "/libkav_" + name + ".so";
}

// The program, started and with its SIGINT handler installed.
child_process armed_program(const program_case &program, const child_setup &setup = {}) {
  child_process running = kav_test::start_armed(path_of(program), setup);
  EXPECT_TRUE(running.armed()) << program.name << " never armed";
  return running;
}

// The global symbols that `path` defines in its dynamic symbol table, as nm
// lists them: what a debugger or tracer finds, also in a stripped program.
std::set<std::string> defined_symbols(const std::string &path) {
  child_process nm = kav_test::start_program("nm", {"--dynamic", "--defined-only", path});
  const captured listing = nm.finish();
  EXPECT_EQ(exit_code(listing), 0) << listing.err;
  std::set<std::string> names;
  std::istringstream lines(listing.out);
  std::string address;
  std::string kind;
  std::string name;
  while (lines >> address >> kind >> name) {
    names.insert(name);
  }
  return names;
}

TEST(Executables, SigintAfterSomeTicksEndsWithTheReportAndStatusZero) {
  for (const program_case &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    child_process running = armed_program(program);
    // Each tick blocks once, in its wait: a few more blocks mean ticks have run.
    EXPECT_TRUE(running.wait_until_blocked(3));
    running.signal(SIGINT);
    const captured result = running.finish();
    EXPECT_EQ(exit_code(result), 0);
    const std::int64_t ticks = kav_test::ticks_shown(program, result.out);
    EXPECT_GE(ticks, least_ticks(program)) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

// The least timer slack, 1 ns, as make_waits_precise in runtime/driver.cpp
// asks for it. Linux shows another process's slack only to a caller with
// CAP_SYS_NICE (root, as in CI); the pacing test checks the request for
// everyone.
TEST(Executables, ArmedProgramWaitsWithTheLeastTimerSlack) {
  for (const program_case &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    child_process running = armed_program(program);
    const std::string path = "/proc/" + std::to_string(running.pid()) + "/timerslack_ns";
    const int slack = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string nanoseconds(32, '\0');
    const ssize_t got = slack >= 0 ? read(slack, nanoseconds.data(), nanoseconds.size()) : -1;
    const int error = errno;
    if (slack >= 0) {
      close(slack);
    }
    if (got < 0 && error == EPERM) {
      GTEST_SKIP() << "reading another process's timer slack needs CAP_SYS_NICE";
    }
    ASSERT_GT(got, 0) << std::strerror(error);
    nanoseconds.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(nanoseconds, "1\n");
    running.signal(SIGINT);
    EXPECT_EQ(exit_code(running.finish()), 0);
  }
}

TEST(Executables, OtherSignalsEndTheProgramAtOnceWithoutReport) {
  for (const program_case &program : kav_test::all_programs()) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(program.name + " " + std::to_string(signal_number));
      child_process running = armed_program(program);
      // Its first tick's wait: the start-up line is out.
      EXPECT_TRUE(running.wait_until_blocked(1));
      running.signal(signal_number);
      const captured result = running.finish();
      EXPECT_EQ(kav_test::killing_signal(result), signal_number);
      EXPECT_EQ(result.out, startup_line);
    }
  }
}

// A container's seccomp profile may refuse a call that it does not know, as
// profiles did with clock_nanosleep. The programs must not take a refused
// sleep for a wait, and spin.
// A filter reaches the programs only where they are of the test's own
// architecture.
bool filters_reach_programs() {
  return kav_test::filter_reaches(path_of(kav_test::all_programs().front()));
}
constexpr const char *filters_cannot_reach = "no seccomp filter of this test reaches a program of another architecture";

// nanosleep refused: the programs sleep in ppoll, blocking in every tick
// (a loop that spins never blocks, and fails the wait), and stop on SIGINT
// as ever.
TEST(Executables, RefusedNanosleepStillPacesEachTickAsleep) {
  if (!filters_reach_programs()) {
    GTEST_SKIP() << filters_cannot_reach;
  }
  constexpr long ticks_asleep = 1000;
  for (const program_case &program : kav_test::all_programs()) {
    for (const int error : {ENOSYS, EPERM}) {
      SCOPED_TRACE(program.name + " " + std::strerror(error));
      child_process running =
          armed_program(program, {.refused_calls = kav_test::sleep_calls(true, false), .refusal = error});
      EXPECT_TRUE(running.wait_until_blocked(ticks_asleep));
      running.signal(SIGINT);
      const captured result = running.finish();
      EXPECT_EQ(exit_code(result), 0);
      EXPECT_GE(kav_test::ticks_shown(program, result.out), least_ticks(program)) << result.out;
      EXPECT_EQ(result.err, "");
    }
  }
}

// Refusals after which a program ends by itself, with status 1 and its
// diagnostic. Every sleep refused: the first tick that has time left to
// wait cannot, so the program stops with the report of the ticks so far (a
// first tick slowed past its period, as on a loaded machine, waits for
// nothing). With that, writes that say EAGAIN while poll calls the output
// ready (tests/preload/unready_writes) get no pause either: the output fails
// at once, where a loop that took the refusal for a pause would spin for the
// library's three seconds and then write. A SIGINT handler that cannot be
// installed (only that one: the sanitizers' runtime installs handlers of
// its own): the start-up line would promise a stop with a report that
// SIGINT cannot give, so the program ends before it.
TEST(Executables, RefusalsThatLeaveNoWayToGoOnEndTheProgramWithStatusOneAndADiagnostic) {
  if (!filters_reach_programs()) {
    GTEST_SKIP() << filters_cannot_reach;
  }
  const std::string no_sleep = "kav: cannot wait between ticks: the system refuses every sleep\n";
  struct refusal {
    const char *what = "";
    child_setup setup;
    std::string err;
    bool reports = false;  // the start-up line and a report, or nothing on standard output
  };
  const refusal refusals[] = {
      {"every sleep", {.refused_calls = kav_test::sleep_calls(true, true), .refusal = ENOSYS}, no_sleep, true},
      {"every sleep, with an output that must pause",
       {.preload = preload_library("unready_writes"),
        .refused_calls = kav_test::sleep_calls(true, true),
        .refusal = ENOSYS},
       "kav: cannot write standard output\n" + no_sleep,
       false},
      {"the SIGINT handler",
       {.refused_calls = {SYS_rt_sigaction}, .refusal = EPERM, .refused_first_argument = SIGINT},
       "kav: cannot install the SIGINT handler\n",
       false},
      // A handler installed while SIGINT stays blocked would never run.
      {"the unblock of SIGINT",
       {.refused_calls = {SYS_rt_sigprocmask}, .refusal = EPERM, .refused_first_argument = SIG_UNBLOCK},
       "kav: cannot install the SIGINT handler\n",
       false},
  };
  for (const refusal &refused : refusals) {
    for (const program_case &program : kav_test::all_programs()) {
      SCOPED_TRACE(program.name + ", refused " + refused.what);
      child_process running = kav_test::start_program(path_of(program), {}, refused.setup);
      const captured result = running.finish();
      EXPECT_EQ(exit_code(result), 1);
      EXPECT_EQ(result.err, refused.err);
      if (refused.reports) {
        EXPECT_EQ(result.out.rfind(startup_line, 0), 0U) << result.out;
        EXPECT_GE(kav_test::ticks_shown(program, result.out), least_ticks(program)) << result.out;
      } else {
        EXPECT_EQ(result.out, "");
      }
    }
  }
}

TEST(Executables, OutputThatCannotBeWrittenGivesStatusOneAndADiagnostic) {
  for (const program_case &program : kav_test::all_programs()) {
    for (const destination to : {destination::full_device, destination::closed}) {
      SCOPED_TRACE(program.name);
      child_process running = armed_program(program, {.out = {to}});
      running.signal(SIGINT);
      const captured result = running.finish();
      EXPECT_EQ(exit_code(result), 1);
      EXPECT_EQ(result.err, "kav: cannot write standard output\n");
    }
  }
}

// A file system that takes every write and fails the close, as NFS does for
// a write it could not finish: the output did not all arrive, so status 1
// and the diagnostic, as for a failed write. Only the preloaded close can
// make the status 1, so a program that the library did not reach fails too.
// A close that a signal interrupts has released the descriptor on Linux and
// lost nothing: status 0.
TEST(Executables, CloseOfTheOutputThatFailsGivesStatusOneButOneThatASignalInterruptsDoesNot) {
  struct closing {
    const char *library;
    int status;
    const char *err;
  };
  for (const closing close :
       {closing{"failing_close", 1, "kav: cannot write standard output\n"}, closing{"interrupted_close", 0, ""}}) {
    for (const program_case &program : kav_test::all_programs()) {
      SCOPED_TRACE(program.name + " " + close.library);
      child_process running = armed_program(program, {.preload = preload_library(close.library)});
      EXPECT_TRUE(running.wait_until_blocked(3));
      running.signal(SIGINT);
      const captured result = running.finish();
      EXPECT_EQ(exit_code(result), close.status);
      EXPECT_EQ(result.err, close.err);
      EXPECT_GE(kav_test::ticks_shown(program, result.out), least_ticks(program)) << result.out;
    }
  }
}

// Writes that say EAGAIN for three seconds while poll calls the output ready:
// the programs pause between tries instead of spinning, and the output
// arrives whole once writes go through. The library counts the refusals; a
// loop that spins makes hundreds of thousands in that time. It also notes
// the longest pause asked for: the pauses double from 1 ms up to their cap
// of 64 ms, which three seconds reach. After one write that goes through cut
// short, a second stretch of refusals starts again from the first pause.
TEST(Executables, OutputThatRefusesWritesWhilePollCallsItReadyIsWaitedOnAsleep) {
  constexpr unsigned long most_tries = 200;
  constexpr long first_pause_us = 1000;
  constexpr long longest_pause_us = 64000;
  constexpr double hold_seconds = 3.0;
  std::vector<child_process> runs;
  for (const program_case &program : kav_test::all_programs()) {
    runs.push_back(armed_program(program, {.preload = preload_library("unready_writes")}));
    runs.back().signal(SIGINT);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const program_case &program = kav_test::all_programs()[i];
    SCOPED_TRACE(program.name);
    const captured result = runs[i].finish();
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(kav_test::ticks_shown(program, result.out), 0) << result.out;
    // The library's line: "unready: N writes refused, longest pause P us;
    // then M, first pause F us, longest L us".
    std::vector<long> told;
    for (std::size_t at = result.err.find_first_of("0123456789"); at != std::string::npos;
         at = result.err.find_first_of("0123456789", at)) {
      std::size_t digits = 0;
      told.push_back(std::stol(result.err.substr(at), &digits));
      at += digits;
    }
    ASSERT_EQ(told.size(), 5U) << result.err;
    const auto refused = static_cast<unsigned long>(told[0]);
    const long longest = told[1];
    const auto refused_again = static_cast<unsigned long>(told[2]);
    const long first_again = told[3];
    const long longest_again = told[4];
    EXPECT_EQ(result.err, "unready: " + std::to_string(refused) + " writes refused, longest pause " +
                              std::to_string(longest) + " us; then " + std::to_string(refused_again) +
                              ", first pause " + std::to_string(first_again) + " us, longest " +
                              std::to_string(longest_again) + " us\n");
    EXPECT_EQ(longest, longest_pause_us);
    EXPECT_GE(refused, 2UL) << "the output was never refused twice in a row";
    EXPECT_LE(refused, most_tries);
    EXPECT_EQ(first_again, first_pause_us) << "the second stretch of refusals did not start from the first pause";
    EXPECT_GE(refused_again, 2UL);
    EXPECT_LE(longest_again, longest_pause_us);
    const double cpu_seconds = static_cast<double>(result.usage.ru_utime.tv_sec + result.usage.ru_stime.tv_sec) +
                               static_cast<double>(result.usage.ru_utime.tv_usec + result.usage.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu_seconds, hold_seconds / 10) << "processor time while the output refused writes";
  }
}

// An output that the test can hold up, and how it is told in a trace.
struct holdable {
  destination to;
  const char *told;
};
constexpr holdable suspended_terminal = {destination::terminal, " on a suspended terminal"};
// A pipe of one page, which a held-up report fills at once.
constexpr holdable full_pipe = {destination::pipe, " on a full pipe"};
constexpr holdable full_socket = {destination::timed_socket, " on a full socket with a send timeout"};

// Holds the output of an armed, ticking program, stops it with SIGINT, runs
// `meanwhile` while the report waits for its output, releases the output, and
// expects the whole report with status 0, which it gives.
template <typename Meanwhile>
captured expect_whole_report_through_held_output(const program_case &program, const child_setup &setup,
                                                 Meanwhile meanwhile) {
  child_process running = armed_program(program, setup);
  EXPECT_TRUE(running.wait_until_blocked(3));
  running.hold_output();
  running.signal(SIGINT);
  EXPECT_TRUE(running.wait_until_writing()) << "the program stopped waiting for its output";
  meanwhile(running);
  running.release_output();
  captured result = running.finish();
  EXPECT_EQ(exit_code(result), 0);
  EXPECT_EQ(result.err, "");
  EXPECT_GE(kav_test::ticks_shown(program, result.out), 1) << result.out;
  return result;
}

// SIGINTs that arrive while the report waits for its output, each delivered
// while the program is back waiting on it.
void send_sigints_while_writing(child_process &running, int count) {
  for (int i = 0; i < count; ++i) {
    running.signal(SIGINT);
    EXPECT_TRUE(running.wait_until_delivered(SIGINT)) << i;
    EXPECT_TRUE(running.wait_until_writing()) << "the program stopped waiting for its output after " << i;
  }
}

// expect_whole_report_through_held_output for every program with a report,
// on each of `outputs`, with the rest of `setup`; gives what they wrote.
template <typename Meanwhile>
std::vector<captured> expect_whole_reports_through_held_output(std::initializer_list<holdable> outputs,
                                                               child_setup setup, Meanwhile meanwhile) {
  std::vector<captured> results;
  for (const program_case &program : kav_test::all_programs()) {
    for (const holdable output : outputs) {
      if (program.reports()) {
        SCOPED_TRACE(program.name + output.told);
        setup.out.to = output.to;
        setup.out.one_page = true;
        results.push_back(expect_whole_report_through_held_output(program, setup, meanwhile));
      }
    }
  }
  return results;
}

TEST(Executables, MoreSigintsWhileTheReportWaitsOnItsOutputLeaveItWhole) {
  expect_whole_reports_through_held_output({suspended_terminal, full_pipe}, {},
                                           [](child_process &running) { send_sigints_while_writing(running, 5); });
}

// Another program that shares the terminal or the pipe may leave O_NONBLOCK
// on it: a write into held output then fails with EAGAIN instead of waiting.
TEST(Executables, NonBlockingOutputHeldUpDuringTheReportStillGetsItWhole) {
  expect_whole_reports_through_held_output({suspended_terminal, full_pipe}, {.out = {.nonblocking = true}},
                                           [](child_process & /*running*/) {});
}

// Ctrl-S before the program starts, Ctrl-C, then Ctrl-Q, on a blocking and on
// a non-blocking terminal: the program arms while its start-up line waits,
// and the line and its report both arrive, with status 0.
TEST(Executables, TerminalHeldFromTheStartGetsTheLineAndTheReport) {
  for (const program_case &program : kav_test::all_programs()) {
    for (const bool nonblocking : {false, true}) {
      SCOPED_TRACE(program.name + (nonblocking ? " on a non-blocking terminal" : " on a terminal"));
      child_process running = armed_program(
          program, {.out = {.to = destination::terminal, .nonblocking = nonblocking, .held_at_start = true}});
      EXPECT_TRUE(running.wait_until_writing()) << "the start-up line did not wait for the terminal";
      running.signal(SIGINT);
      EXPECT_TRUE(running.wait_until_delivered(SIGINT));
      const captured result = running.finish();
      EXPECT_EQ(exit_code(result), 0);
      EXPECT_EQ(result.err, "");
      const std::string &out = result.out;
      EXPECT_EQ(kav_test::ticks_shown(program, out), 0) << out;
    }
  }
}

std::string short_writes_library() {
  return preload_library("short_writes");
}

// That the kernel saw the writes of `result` come a few bytes at a time: at
// least one write call for each most_short_write bytes that it wrote.
void expect_written_a_few_bytes_at_a_time(const captured &result) {
  constexpr long most_short_write = 5;  // tests/preload/short_writes.cpp
  const auto bytes = static_cast<long>(result.out.size() + result.err.size());
  EXPECT_GE(result.write_calls * most_short_write, bytes)
      << result.write_calls << " write calls for " << bytes << " bytes: the writes were not cut short";
}

// That the short-write library acted in each of `runs` programs it was
// given `tally` for: each said, at its exit, that it cut writes short.
void expect_writes_cut_short(int tally, std::size_t runs) {
  const std::string said = kav_test::contents_of(tally);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < said.size(); ++lines) {
    const std::size_t end = said.find('\n', at);
    const std::string line = said.substr(at, end - at);
    EXPECT_EQ(line.rfind("short writes: ", 0), 0U) << said;
    EXPECT_GT(std::strtol(line.c_str() + std::strlen("short writes: "), nullptr, 10), 0) << said;
    at = end == std::string::npos ? said.size() : end + 1;
  }
  EXPECT_EQ(lines, runs) << "the short-write library did not act in every program: " << said;
  EXPECT_EQ(close(tally), 0);
}

// Each write takes a few bytes, or fails with EINTR or EAGAIN first, on a
// pipe and a socket held up while SIGINTs arrive: the rest of every short
// write still goes out, in order, each byte once.
TEST(Executables, ReportWrittenAFewBytesAtATimeArrivesWhole) {
  const int tally = kav_test::new_memory_file("short-writes");
  ASSERT_GE(tally, 0);
  const std::vector<captured> results = expect_whole_reports_through_held_output(
      {full_pipe, full_socket}, {.preload = short_writes_library(), .given_fd = tally},
      [](child_process &running) { send_sigints_while_writing(running, 3); });
  for (const captured &result : results) {
    expect_written_a_few_bytes_at_a_time(result);
  }
  const auto reporting = std::count_if(kav_test::all_programs().begin(), kav_test::all_programs().end(),
                                       [](const program_case &program) { return program.reports(); });
  expect_writes_cut_short(tally, 2 * static_cast<std::size_t>(reporting));
}

// Standard output failing for good, and standard error a full non-blocking
// pipe that its reader drains only after more SIGINTs: the diagnostic waits,
// and arrives whole, a few bytes at a time.
TEST(Executables, DiagnosticWaitsForAHeldStandardErrorAndArrivesWhole) {
  const int tally = kav_test::new_memory_file("short-writes");
  ASSERT_GE(tally, 0);
  for (const program_case &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    child_process running = armed_program(
        program, {.out = {destination::full_device},
                  .err = {.to = destination::pipe, .one_page = true, .nonblocking = true, .held_at_start = true},
                  .preload = short_writes_library(),
                  .given_fd = tally});
    running.signal(SIGINT);
    EXPECT_TRUE(running.wait_until_writing()) << "the diagnostic did not wait for standard error";
    send_sigints_while_writing(running, 2);
    const captured result = running.finish();
    EXPECT_EQ(exit_code(result), 1);
    EXPECT_EQ(result.err, "kav: cannot write standard output\n");
    expect_written_a_few_bytes_at_a_time(result);
  }
  expect_writes_cut_short(tally, kav_test::all_programs().size());
}

// A socket with a send timeout ends a write with EINTR after a handler, and
// after a stop and continue, whatever SA_RESTART says.
TEST(Executables, SocketWithASendTimeoutTakesTheReportThroughSignalsAndAStop) {
  expect_whole_reports_through_held_output({full_socket}, {}, [](child_process &running) {
    send_sigints_while_writing(running, 3);
    running.signal(SIGSTOP);
    EXPECT_TRUE(running.wait_until_stopped());
    running.signal(SIGCONT);
    EXPECT_TRUE(running.wait_until_writing());
  });
}

// A launcher may start the program with SIGINT blocked.
TEST(Executables, SigintBlockedByTheParentStillStopsTheProgramWithItsReport) {
  for (const program_case &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    child_process running = armed_program(program, {.sigint_blocked = true});
    EXPECT_TRUE(running.wait_until_blocked(3));
    running.signal(SIGINT);
    const captured result = running.finish();
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_GE(kav_test::ticks_shown(program, result.out), least_ticks(program)) << result.out;
  }
}

// The SIGINT arrived before the program started and waited, blocked; once the
// handler is armed it stops the program before its first tick.
TEST(Executables, SigintPendingWhileBlockedStopsTheProgramBeforeItsFirstTick) {
  for (const program_case &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    child_process running =
        kav_test::start_program(path_of(program), {}, {.sigint_blocked = true, .sigint_pending = true});
    const captured result = running.finish();
    EXPECT_EQ(exit_code(result), 0);
    EXPECT_EQ(kav_test::ticks_shown(program, result.out), 0) << result.out;
  }
}

// A script that waits for the start-up line on a pipe and then sends SIGINT
// must always get the report: the line is written only once SIGINT is armed.
TEST(Executables, ReaderThatSendsSigintOnTheStartUpLineAlwaysGetsTheReport) {
  constexpr int tries = 20;
  for (const program_case &program : kav_test::all_programs()) {
    for (int i = 0; i < tries; ++i) {
      SCOPED_TRACE(program.name + " try " + std::to_string(i));
      child_process running = kav_test::start_program(path_of(program), {}, {.out = {destination::pipe}});
      const std::string line = running.read_output(startup_line.size());
      ASSERT_EQ(line.size(), startup_line.size());
      running.signal(SIGINT);
      captured result = running.finish();
      ASSERT_EQ(exit_code(result), 0);
      EXPECT_GE(kav_test::ticks_shown(program, line + result.out), 0) << result.out;
    }
  }
}

// The reader takes the start-up line and goes; SIGPIPE is ignored, so a
// write to the pipe fails instead of ending the program. Only a program with
// a report has anything left to write, and only it must fail.
TEST(Executables, ReaderGoneAfterTheStartUpLineFailsTheReportOnly) {
  for (const program_case &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    child_process running = armed_program(program, {.out = {destination::pipe}, .sigpipe_ignored = true});
    const std::string line = running.read_output(startup_line.size());
    ASSERT_EQ(line.size(), startup_line.size());
    EXPECT_EQ(line, startup_line);
    running.close_output();
    running.signal(SIGINT);
    const captured result = running.finish();
    EXPECT_EQ(exit_code(result), program.reports() ? 1 : 0);
    EXPECT_EQ(result.err, program.reports() ? "kav: cannot write standard output\n" : "");
  }
}

// Exactly the program's own names and the runtime's: none missing, and none
// of another numbering or another patch.
TEST(Executables, EachProgramDefinesExactlyItsGlobalsUnderTheirOwnNames) {
  for (const program_case &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    std::set<std::string> defined = defined_symbols(path_of(program));
    std::erase_if(defined, [](const std::string &name) {
      return name.rfind("kav_", 0) != 0 && name.rfind("closurevar_", 0) != 0;
    });
    const std::vector<std::string> own = program.symbols();
    EXPECT_EQ(defined, std::set<std::string>(own.begin(), own.end()));
  }
}

}  // namespace
