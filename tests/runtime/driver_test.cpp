/*
 * Runs small patches through the driver, each in a child process, and compares the exit status and
 * captured output with exact expectations. The patches log their own steps, so the output shows
 * the order of start-up, start-up line, ticks and report. A test sets the stop settings in the
 * parent before it starts the child. What the ticks then write to the buffers stays in that child,
 * so the next run finds them zero again. A SIGINT that kills a patch likewise ends only the child.
 */
#include "runtime/driver.hpp"

#include <signal.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <climits>
#include <cstdio>

#include <gtest/gtest.h>

#include "runtime/arith.hpp"
#include "tests/support/process.hpp"

namespace {

using kav_test::captured;
using kav_test::destination;
using kav_test::exit_code;
using kav_test::output_target;
using kav_test::run_in_child;

// A test patch with two buffers that logs each step to standard output and
// raises SIGINT in the middle of one tick's value phase.
kav_buffer<4> counter_buffer;
kav_buffer<1> half_buffer;
// The entries point at the buffers themselves, so the report shows what the ticks wrote. The
// numbers 3 and 7 come back in its headers, as in `kav_buffval_3`, and the report keeps this
// order.
constexpr kav_buffer_entry test_buffers[] = {
    kav_buffer_listing(3, counter_buffer),
    kav_buffer_listing(7, half_buffer),
};

// The tick in which the patch raises SIGINT, and how many times it does.
std::int32_t stop_tick = 0;
int stop_signals = 1;

const char *sigint_disposition() {
  struct sigaction current = {};
  // With a null new action sigaction only reads the disposition, so logging leaves the driver's
  // handler as it is.
  sigaction(SIGINT, nullptr, &current);
  if (current.sa_handler == SIG_DFL) {
    return "default";
  }
  return current.sa_handler == kav_stop_handler ? "stop handler" : "other";
}

void logging_startup() {
  std::printf("start-up, SIGINT %s\n", sigint_disposition());
}

void logging_tick(std::int32_t tick) {
  std::printf("tick %d, SIGINT %s\n", tick, sigint_disposition());
  kav_buffer_write(counter_buffer, static_cast<float>(tick));
  if (tick == stop_tick) {
    // The signal arrives between the two writes. The second write and both commits must still take
    // effect: stopped in tick 3, the report has to show 3.5 in buffer 7.
    for (int i = 0; i < stop_signals; ++i) {
      raise(SIGINT);
    }
  }
  kav_buffer_write(half_buffer, static_cast<float>(tick) + 0.5F);
  kav_buffer_commit(counter_buffer);
  kav_buffer_commit(half_buffer);
}

constexpr kav_patch logging_patch = {
    .sample_rate = 44.1,
    .startup = logging_startup,
    .tick_body = logging_tick,
    .buffers = test_buffers,
};

// A `first_tick` near INT_MAX lets a test reach the counter's wrap within a few ticks.
captured run_patch(const kav_patch &patch, std::int32_t first_tick = 0, output_target target = {}) {
  return run_in_child([&patch, first_tick] { return kav_run_from(patch, first_tick); }, target);
}

// A start-up step that floors a subnormal number; kav_floor gives -1 in the
// default floating-point environment, 0 where subnormal numbers are flushed
// to zero.
volatile float subnormal = -1e-40F;

void flooring_startup() {
  // The volatile operand keeps the compiler from folding the floor, so it is computed in the
  // floating-point mode set at that moment.
  std::printf("floor %d\n", kav_floor(subnormal));
}

// Ends the run after one tick.
void stopping_tick(std::int32_t /*tick*/) {
  raise(SIGINT);
}

// As a program linked with fast-math flags starts: subnormal results and
// arguments flushed to zero (FTZ and DAZ). False where this cannot be done.
bool flush_subnormals_to_zero() {
#if defined(__SSE2__)
  constexpr unsigned flush_to_zero = 0x8000;
  constexpr unsigned denormals_are_zero = 0x0040;
  // The OR keeps the other control bits. The argument of the floor is itself subnormal, so
  // flushing results alone would not be enough: denormals-are-zero has to be set as well.
  _mm_setcsr(_mm_getcsr() | flush_to_zero | denormals_are_zero);
  return true;
#else
  return false;
#endif
}

TEST(Driver, PatchRunsInTheDefaultFloatingPointEnvironment) {
  const kav_patch patch = {.sample_rate = 44.1, .startup = flooring_startup, .tick_body = stopping_tick, .buffers = {}};
  // The child can only answer through its exit status, and the skip has to happen in the parent.
  // These two values must therefore stay distinct from the driver's own statuses.
  constexpr int no_flush_mode = 2;
  constexpr int flush_does_not_reach_floor = 3;
  const captured child = run_in_child([&patch] {
    if (!flush_subnormals_to_zero()) {
      return no_flush_mode;
    }
    // 32-bit x86's floorf may run on the x87 unit, which the SSE mode does
    // not reach: there is then nothing for the driver to undo.
    if (kav_floor(subnormal) != 0) {
      return flush_does_not_reach_floor;
    }
    // The same call gives 0 here and -1 in the start-up step, which shows that kav_run restored
    // the default mode before start-up.
    std::printf("before %d\n", kav_floor(subnormal));
    return kav_run(patch);
  });
  // The skip codes come first, since the checks below would report them as failures.
  if (exit_code(child) == no_flush_mode) {
    GTEST_SKIP() << "this target has no flush-to-zero mode that the test can set";
  }
  if (exit_code(child) == flush_does_not_reach_floor) {
    GTEST_SKIP() << "flushing subnormal numbers to zero does not change kav_floor on this target";
  }
  EXPECT_EQ(exit_code(child), kav_status_stopped);
  EXPECT_EQ(child.out, "before 0\nfloor -1\nSynthesizer initialized.\n");
}

TEST(Driver, RunsStartUpThenLineThenTicksCountedFromZeroAndReportsAfterTheStop) {
  // A tick in which SIGINT arrives runs both of its phases, and further
  // SIGINTs change nothing.
  for (const int signals : {1, 5}) {
    SCOPED_TRACE(signals);
    stop_tick = 3;
    stop_signals = signals;
    const captured child = run_patch(logging_patch);
    EXPECT_EQ(exit_code(child), kav_status_stopped);
    // Ticks 0 to 3 write slots 1, 2, 3 and 0, so the position is back at 0 and the slots read 3,
    // 0, 1, 2 from slot 0 on. The one-slot buffer keeps just the last value, 3 + 0.5.
    EXPECT_EQ(child.out,
              "start-up, SIGINT default\n"
              "Synthesizer initialized.\n"
              "tick 0, SIGINT stop handler\n"
              "tick 1, SIGINT stop handler\n"
              "tick 2, SIGINT stop handler\n"
              "tick 3, SIGINT stop handler\n"
              "Buffer `kav_buffval_3` stopped at 0.\n"
              "3.000000\n"
              "0.000000\n"
              "1.000000\n"
              "2.000000\n"
              "Buffer `kav_buffval_7` stopped at 0.\n"
              "3.500000\n");
    EXPECT_EQ(child.err, "");
  }
}

TEST(Driver, StopBeforeTheFirstTickReportsBuffersAsLoaded) {
  // Start-up runs while SIGINT still has its default action, so it calls the handler directly
  // instead of raising the signal. The driver must keep that request: the start-up line and the
  // report appear, but no tick.
  constexpr kav_patch patch = {
      .sample_rate = 44.1,
      .startup = [] { kav_stop_handler(SIGINT); },
      .tick_body = logging_tick,
      .buffers = test_buffers,
  };
  const captured child = run_patch(patch);
  EXPECT_EQ(exit_code(child), kav_status_stopped);
  EXPECT_EQ(child.out,
            "Synthesizer initialized.\n"
            "Buffer `kav_buffval_3` stopped at 0.\n"
            "0.000000\n0.000000\n0.000000\n0.000000\n"
            "Buffer `kav_buffval_7` stopped at 0.\n"
            "0.000000\n");
}

TEST(Driver, SigintDuringStartUpEndsTheProgramByTheDefaultAction) {
  constexpr kav_patch patch = {
      .sample_rate = 44.1,
      .startup = [] { raise(SIGINT); },
      .tick_body = logging_tick,
      .buffers = test_buffers,
  };
  const captured child = run_patch(patch);
  EXPECT_EQ(kav_test::killing_signal(child), SIGINT);
  // The signal kills the child before the start-up line is due.
  EXPECT_EQ(child.out, "");
}

TEST(Driver, CounterStartsOverAtZeroAfterItsMaximum) {
  stop_tick = 1;
  stop_signals = 1;
  // The run starts two below the maximum and stops at tick 1, which it reaches only by wrapping
  // through 0.
  const captured child = run_patch(logging_patch, INT_MAX - 2);
  EXPECT_EQ(exit_code(child), kav_status_stopped);
  // Cuts the report off, leaving the tick lines to compare. Without a report, find gives npos and
  // substr keeps the whole output.
  EXPECT_EQ(child.out.substr(0, child.out.find("Buffer")),
            "start-up, SIGINT default\n"
            "Synthesizer initialized.\n"
            "tick 2147483645, SIGINT stop handler\n"
            "tick 2147483646, SIGINT stop handler\n"
            "tick 2147483647, SIGINT stop handler\n"
            "tick 0, SIGINT stop handler\n"
            "tick 1, SIGINT stop handler\n");
}

TEST(Driver, NextTickCountsUpAndStartsOverAfterTheMaximum) {
  struct Case {
    std::int32_t tick;
    std::int32_t next;
  };
  // INT_MAX has no successor in 32 bits, so its next tick is 0.
  const Case cases[] = {{0, 1}, {41, 42}, {INT_MAX - 1, INT_MAX}, {INT_MAX, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(kav_next_tick(c.tick), c.next) << c.tick;
  }
}

TEST(Driver, ExitStatusSaysWhetherStandardOutputWasWrittenInFull) {
  struct Case {
    destination to;
    int status;
    const char *err;
  };
  const Case cases[] = {
      {destination::capture_file, kav_status_stopped, ""},
      {destination::full_device, kav_status_failed, "kav: cannot write standard output\n"},
      {destination::closed, kav_status_failed, "kav: cannot write standard output\n"},
  };
  // Stopping in the first tick keeps each run short, yet leaves a start-up line, a tick line and a
  // report to write.
  stop_tick = 0;
  stop_signals = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.to));
    const captured child = run_patch(logging_patch, 0, {c.to});
    EXPECT_EQ(exit_code(child), c.status);
    EXPECT_EQ(child.err, c.err);
  }
}

}  // namespace
