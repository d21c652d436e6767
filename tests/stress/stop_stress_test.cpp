// Stops at random moments, signal abuse and early-closing readers, against the
// built programs, some runs with every core kept busy. Each test prints what
// it did, for the record.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/reports.hpp"

namespace {

using kav_test::captured;
using kav_test::child_process;
using kav_test::startup_line;

using kav_test::program_description;

const std::vector<program_description> &all_programs = kav_test::all_programs();

// The programs that stream and report.
std::vector<program_description> streaming_programs() {
  std::vector<program_description> reporting;
  std::copy_if(all_programs.begin(), all_programs.end(), std::back_inserter(reporting),
               [](const program_description &program) { return program.reports(); });
  return reporting;
}
// Initialized at load from `all_programs`, so it must stay below that definition: within a file,
// such initializers run in order of definition.
const std::vector<program_description> streaming = streaming_programs();

std::string path_of(const program_description &program) {
  return kav_test::program_path(program.name);
}

// Busy processes on every core while it lives; each worker's handle kills
// and collects it at the end.
class load {
 public:
  load() {
    const unsigned cores = kav_test::usable_cores();
    for (unsigned i = 0; i < cores; ++i) {
      workers_.push_back(kav_test::start_in_child(
          [] {
            // The atomic operation keeps the endless loop well defined. C++ lets a compiler assume
            // that some loops without side effects come to an end.
            std::atomic<unsigned long> spin = 0;
            for (;;) {
              spin.fetch_add(1, std::memory_order_relaxed);
            }
            // Never reached; it makes the lambda's return type int.
            return 0;
          },
          {.out = {kav_test::destination::closed}}));
    }
  }

 private:
  std::vector<child_process> workers_;
};

class Stress : public ::testing::Test {
 protected:
  void SetUp() override { RecordProperty("seed", std::to_string(seed_)); }

  // A random span of up to `most_us` microseconds, 0 one time in ten.
  std::chrono::microseconds some_time(int most_us) {
    // The extra zeros make let_run skip its sleep, so that the signal follows at once. A drawn
    // span of a few microseconds would not do that, since a sleep lasts at least as long as asked
    // and often longer.
    if (std::uniform_int_distribution<int>(0, 9)(random_) == 0) {
      return std::chrono::microseconds(0);
    }
    return std::chrono::microseconds(std::uniform_int_distribution<int>(0, most_us)(random_));
  }

  // Lets the program run for `span`; it does not wait for any state.
  static void let_run(std::chrono::microseconds span) {
    if (span.count() > 0) {
      std::this_thread::sleep_for(span);
    }
  }

  static child_process armed_program(const program_description &program) {
    child_process running = kav_test::start_armed(path_of(program));
    // An ASSERT macro needs a function that returns void, so this failure is recorded and the run
    // goes on.
    EXPECT_TRUE(running.armed()) << program.name;
    return running;
  }

  // A new seed each run, shown in every failure's trace.
  unsigned seed_ = std::random_device{}();
  // Must be declared after `seed_`: members are initialized in declaration order. The seed
  // reproduces the drawn spans and bursts, but not how the processes are scheduled.
  std::mt19937 random_{seed_};
};

TEST_F(Stress, EveryRandomStopReportsAWholeNumberOfTicks) {
  constexpr int runs_per_program = 150;
  int runs = 0;
  int loaded_runs = 0;
  std::int64_t most_ticks = 0;
  for (const program_description &program : streaming) {
    for (int run = 0; run < runs_per_program; ++run) {
      SCOPED_TRACE(program.name + " run " + std::to_string(run) + " seed " + std::to_string(seed_));
      // Runs 2, 5, 8 and so on are loaded, 50 of the 150 for each program.
      const bool loaded = run % 3 == 2;
      // The load starts before the program and lasts until its output is collected, so start-up,
      // ticks and report all compete for the cores. If an assertion returns early, the destructor
      // ends it.
      std::optional<load> busy;
      if (loaded) {
        busy.emplace();
      }
      child_process running = armed_program(program);
      let_run(some_time(30000));
      running.signal(SIGINT);
      const captured result = running.finish();
      busy.reset();
      ASSERT_EQ(kav_test::exit_code(result), 0);
      const std::int64_t ticks = kav_test::ticks_shown(program, result.out);
      // A negative count marks output that does not fit a whole number of ticks, and the output is
      // then shown with the failure.
      ASSERT_GE(ticks, 0) << result.out;
      most_ticks = std::max(most_ticks, ticks);
      ++runs;
      loaded_runs += loaded ? 1 : 0;
    }
  }
  std::printf("random stops: %d runs, %d under load, up to %lld ticks, all whole-tick reports\n", runs, loaded_runs,
              static_cast<long long>(most_ticks));
}

TEST_F(Stress, BurstsOfSigintGiveOneReport) {
  int runs = 0;
  int signals = 0;
  for (int run = 0; run < 60; ++run) {
    // Takes the programs in turn. The remainder needs at least one streaming program in the list.
    const program_description &program = streaming[static_cast<std::size_t>(run) % streaming.size()];
    SCOPED_TRACE(program.name + " run " + std::to_string(run) + " seed " + std::to_string(seed_));
    child_process running = armed_program(program);
    let_run(some_time(10000));
    const int burst = std::uniform_int_distribution<int>(2, 100)(random_);
    // Only the first signal is needed to stop the program. The later ones, sent after pauses drawn
    // from 0 to 50 microseconds, can fall in the last tick, in the report or after the end, and
    // must change neither the status nor the report.
    for (int i = 0; i < burst; ++i) {
      running.signal(SIGINT);
      let_run(some_time(50));
    }
    const captured result = running.finish();
    ASSERT_EQ(kav_test::exit_code(result), 0);
    ASSERT_GE(kav_test::ticks_shown(program, result.out), 0) << result.out;
    ++runs;
    signals += burst;
  }
  std::printf("bursts: %d runs, %d SIGINTs, one report each\n", runs, signals);
}

TEST_F(Stress, SigintAtStartEitherEndsByDefaultActionOrStopsCleanly) {
  int killed = 0;
  int stopped = 0;
  for (int run = 0; run < 140; ++run) {
    const program_description &program = all_programs[static_cast<std::size_t>(run) % all_programs.size()];
    SCOPED_TRACE(program.name + " run " + std::to_string(run) + " seed " + std::to_string(seed_));
    // Started without waiting for the handler, unlike armed_program, so the signal can land on
    // either side of its installation. Both outcomes are accepted and counted, and no particular
    // split is required.
    child_process running = kav_test::start_program(path_of(program));
    let_run(some_time(1500));
    running.signal(SIGINT);
    const captured result = running.finish();
    if (kav_test::killing_signal(result) == SIGINT) {
      // Before the handler: nothing, since a file receives the start-up
      // line only once the handler is installed.
      ASSERT_EQ(result.out, "");
      ++killed;
    } else {
      ASSERT_EQ(kav_test::exit_code(result), 0);
      ASSERT_GE(kav_test::ticks_shown(program, result.out), 0) << result.out;
      ++stopped;
    }
  }
  std::printf("early SIGINT: %d ended by the default action, %d stopped with a report\n", killed, stopped);
}

TEST_F(Stress, OtherSignalsAtAnyMomentEndTheProgramWithoutReport) {
  int runs = 0;
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    for (int run = 0; run < 35; ++run) {
      const program_description &program = all_programs[static_cast<std::size_t>(run) % all_programs.size()];
      SCOPED_TRACE(program.name + " signal " + std::to_string(signal_number) + " seed " + std::to_string(seed_));
      child_process running = kav_test::start_program(path_of(program));
      // Even runs signal within about 1.5 ms, around start-up; odd runs draw from up to 20 ms,
      // which also reaches programs already ticking.
      let_run(some_time(run % 2 == 0 ? 1500 : 20000));
      running.signal(signal_number);
      const captured result = running.finish();
      ASSERT_EQ(kav_test::killing_signal(result), signal_number);
      // The output may be empty or exactly the start-up line. Part of the line, or anything after
      // it, fails.
      ASSERT_TRUE(result.out.empty() || result.out == startup_line) << result.out;
      ++runs;
    }
  }
  std::printf("other signals: %d runs, none reported\n", runs);
}

TEST_F(Stress, ReaderThatClosesThePipeEarlyEndsTheProgramBySigpipe) {
  int runs = 0;
  for (const program_description &program : all_programs) {
    SCOPED_TRACE(program.name);
    // No reader from the start: the start-up line's write ends the program.
    child_process early = kav_test::start_program(path_of(program), {},
                                                  {.out = {.to = kav_test::destination::pipe, .reader_closed = true}});
    ASSERT_EQ(kav_test::killing_signal(early.finish()), SIGPIPE);

    // Closed after it: the report's write ends a streaming program; the
    // others have nothing more to write and stop with 0.
    child_process late = kav_test::start_program(path_of(program), {}, {.out = {kav_test::destination::pipe}});
    // Asks for exactly the length of the line, so it need not wait for output that comes only
    // after the stop. A shorter result means that the output ended early.
    const std::string line = late.read_output(startup_line.size());
    ASSERT_EQ(line.size(), startup_line.size());
    EXPECT_EQ(line, startup_line);
    // Without this wait the SIGINT could arrive before the handler and kill the program by its
    // default action.
    ASSERT_TRUE(late.wait_until_caught(SIGINT));
    // The pipe has to be closed before the signal is sent. In the other order the report could be
    // written while a reader still exists, and no SIGPIPE would follow.
    late.close_output();
    late.signal(SIGINT);
    const captured result = late.finish();
    if (program.reports()) {
      ASSERT_EQ(kav_test::killing_signal(result), SIGPIPE);
    } else {
      ASSERT_EQ(kav_test::exit_code(result), 0);
    }
    runs += 2;
  }
  std::printf("closed pipes: %d runs, none hung\n", runs);
}

}  // namespace
