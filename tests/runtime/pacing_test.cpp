// The pacing of the tick loop, seen through the platform calls it makes: this
// executable defines its own `clock`, `nanosleep`, `ppoll` and `prctl`, which the driver's calls
// reach in place of the C library's. The clock readings come from a script,
// and every call is logged, so the arithmetic and the calls are checked
// without measuring any time.
//
// Fortified builds make ppoll an inline wrapper in the C library's headers,
// which this file could not define again, so it is built unfortified (a
// test: nothing of it is installed).
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/driver.hpp"
#include "tests/support/process.hpp"

namespace {

// What happens in one scripted tick besides its clock readings.
enum class event {
  none,
  sigint_in_body,        // SIGINT arrives while the tick body runs
  sigint_in_wait,        // SIGINT cuts the wait short
  other_signal_in_wait,  // some other handled signal cuts the wait short
  sleep_refused,         // nanosleep answers ENOSYS, as under a seccomp profile; ppoll sleeps
  every_sleep_refused,   // nanosleep answers ENOSYS and ppoll EPERM
};

struct scripted_tick {
  std::clock_t t0;
  std::clock_t t1;
  event what = event::none;
};

// The script of the run in this (child) process, and the log of its calls.
std::vector<scripted_tick> script;
std::size_t clock_reads = 0;
// The tick whose wait was cut short, so that a resumed wait runs to its end.
const scripted_tick *cut_tick = nullptr;
std::string calls;
// The timer slack requests of the run, in order, each with whether SIGINT's
// handler was already installed then.
std::vector<std::string> slack_requests;

// Far more calls than any script asks for: a run past it is not paced by its
// script (a wait computed from another clock, say), and it ends there with
// its log so far, instead of logging without end.
constexpr std::size_t most_calls = 1000;
std::size_t logged_calls = 0;

void log_call(const std::string &call) {
  calls += call + "\n";
  if (++logged_calls > most_calls) {
    std::fputs(calls.c_str(), stdout);
    std::fputs("more calls than the script allows\n", stdout);
    std::fflush(stdout);
    _exit(EXIT_FAILURE);
  }
}

// The scripted tick that the last clock reading belongs to.
const scripted_tick *current_tick() {
  const std::size_t index = (clock_reads - 1) / 2;
  return index < script.size() ? &script[index] : nullptr;
}

void logging_tick(std::int32_t tick) {
  log_call("body " + std::to_string(tick));
  const scripted_tick *now = current_tick();
  if (now != nullptr && now->what == event::sigint_in_body) {
    raise(SIGINT);
  }
}

void no_startup() {}

// Runs `patch` under `ticks` in a child and gives what it wrote: the start-up
// line, then the log of the calls. The log goes to standard error, since the
// driver closes standard output when it ends. The run must end with `status`.
std::string run_scripted(const kav_patch &patch, const std::vector<scripted_tick> &ticks,
                         int status = kav_status_stopped) {
  const kav_test::captured child = kav_test::run_in_child([&patch, &ticks] {
    script = ticks;
    const int ran = kav_run(patch);
    std::fputs(calls.c_str(), stderr);
    return ran;
  });
  EXPECT_EQ(kav_test::exit_code(child), status);
  return child.out + child.err;
}

constexpr kav_patch streaming_at(double sample_rate) {
  return {.sample_rate = sample_rate, .startup = no_startup, .tick_body = logging_tick, .buffers = {}};
}

TEST(Pacing, EachTickWaitsTheTickPeriodLessItsOwnProcessorTimeInWholeNanoseconds) {
  // Period 1/44.1 ms = 22675.7369... ns; a clock unit is 1 us.
  const std::string out = run_scripted(streaming_at(44.1), {
                                                               {100, 100},
                                                               {200, 212},
                                                               {300, 322},
                                                               {400, 423},
                                                               {500, 500, event::sigint_in_wait},
                                                           });
  EXPECT_EQ(out,
            "Synthesizer initialized.\n"
            "clock 100\nbody 0\nclock 100\nwait 0 s 22675 ns\n"
            "clock 200\nbody 1\nclock 212\nwait 0 s 10675 ns\n"
            "clock 300\nbody 2\nclock 322\nwait 0 s 675 ns\n"
            // 23 us is more than a whole period: no wait at all.
            "clock 400\nbody 3\nclock 423\n"
            // The wait that SIGINT cuts short is not resumed, and no tick follows.
            "clock 500\nbody 4\nclock 500\nwait 0 s 22675 ns\n");
}

TEST(Pacing, PatchesThatOnlyStartUpReadTheClockTwiceAndWaitAlmostAPeriod) {
  // 44.1 in single precision: period 22675.7377... ns.
  const kav_patch patch = {
      .sample_rate = static_cast<double>(44.1F), .startup = no_startup, .tick_body = nullptr, .buffers = {}};
  const std::string out = run_scripted(patch, {{7, 7}, {9, 9}, {11, 11, event::sigint_in_wait}});
  EXPECT_EQ(out,
            "Synthesizer initialized.\n"
            "clock 7\nclock 7\nwait 0 s 22675 ns\n"
            "clock 9\nclock 9\nwait 0 s 22675 ns\n"
            "clock 11\nclock 11\nwait 0 s 22675 ns\n");
}

TEST(Pacing, WaitsFollowThePatchsOwnRateAndStopAtExactlyOnePeriod) {
  // A rate of 0.001 per ms: a period of exactly 1000 ms, so the readings
  // below give exact remainders in double precision.
  ASSERT_EQ(1.0 / 0.001, 1000.0);
  const std::string out = run_scripted(streaming_at(0.001), {
                                                                {0, 0},
                                                                {0, 250000},
                                                                // 0.000999999999976 ms left.
                                                                {0, 999999},
                                                                {0, 1000000},
                                                                {0, 1000001},
                                                                {0, 0, event::other_signal_in_wait},
                                                                {0, 0, event::sigint_in_body},
                                                            });
  EXPECT_EQ(out,
            "Synthesizer initialized.\n"
            "clock 0\nbody 0\nclock 0\nwait 1 s 0 ns\n"
            "clock 0\nbody 1\nclock 250000\nwait 0 s 750000000 ns\n"
            "clock 0\nbody 2\nclock 999999\nwait 0 s 999 ns\n"
            // Elapsed exactly one period, and more: no wait.
            "clock 0\nbody 3\nclock 1000000\n"
            "clock 0\nbody 4\nclock 1000001\n"
            // Cut short, not resumed; the next tick follows.
            "clock 0\nbody 5\nclock 0\nwait 1 s 0 ns\n"
            // SIGINT in the body: the tick runs to its end, wait included.
            "clock 0\nbody 6\nclock 0\nwait 1 s 0 ns\n");
}

// A processor clock that steps back (a process restored from a checkpoint, a
// reading that failed as -1) gives a negative span, which counts as no work:
// the tick waits one period, never more.
TEST(Pacing, ClockThatStepsBackCountsAsNoWorkAndTheWaitIsOnePeriod) {
  // Back by 5 s, by 2e9 us (which a 32-bit clock_t still holds), and to -1.
  const std::string out = run_scripted(streaming_at(0.001), {
                                                                {5000000, 0},
                                                                {1000000000, -1000000000},
                                                                {100, -1},
                                                                {0, 0, event::sigint_in_wait},
                                                            });
  EXPECT_EQ(out,
            "Synthesizer initialized.\n"
            "clock 5000000\nbody 0\nclock 0\nwait 1 s 0 ns\n"
            "clock 1000000000\nbody 1\nclock -1000000000\nwait 1 s 0 ns\n"
            "clock 100\nbody 2\nclock -1\nwait 1 s 0 ns\n"
            "clock 0\nbody 3\nclock 0\nwait 1 s 0 ns\n");
}

// A nanosleep that the system refuses is not taken as a wait: ppoll waits the
// same span instead. Where that is refused too, the loop stops after the
// tick it could not wait out, with the report (none here), a diagnostic and
// status 1, rather than spin.
TEST(Pacing, RefusedSleepFallsBackToPpollAndWithNoSleepTheLoopStops) {
  const std::string out = run_scripted(streaming_at(0.001),
                                       {
                                           {0, 250000, event::sleep_refused},
                                           {0, 0},
                                           {0, 999999, event::every_sleep_refused},
                                       },
                                       kav_status_failed);
  EXPECT_EQ(out,
            "Synthesizer initialized.\n"
            "kav: cannot wait between ticks: the system refuses every sleep\n"
            "clock 0\nbody 0\nclock 250000\nwait 0 s 750000000 ns\nppoll 0 s 750000000 ns\n"
            "clock 0\nbody 1\nclock 0\nwait 1 s 0 ns\n"
            "clock 0\nbody 2\nclock 999999\nwait 0 s 999 ns\nppoll 0 s 999 ns\n");
}

// The least timer slack, 1 ns (make_waits_precise in runtime/driver.cpp says
// why), asked for once, before the first tick, and before SIGINT's handler
// shows: a caller that sees the handler installed finds the slack set.
TEST(Pacing, WaitsRunWithTheLeastTimerSlackAskedForBeforeTheFirstTick) {
  const kav_test::captured child = kav_test::run_in_child([] {
    script = {{0, 0, event::sigint_in_wait}};
    const int status = kav_run(streaming_at(44.1));
    for (const std::string &slack : slack_requests) {
      std::fprintf(stderr, "%s\n", slack.c_str());
    }
    std::fputs(calls.c_str(), stderr);
    return status;
  });
  EXPECT_EQ(child.out + child.err,
            "Synthesizer initialized.\nslack 1, SIGINT not yet caught\nclock 0\nbody 0\nclock 0\nwait 0 s 22675 ns\n");
}

}  // namespace

// The C library's function of that name, for calls outside a scripted run.
template <typename Function>
Function *next_definition(const char *name) {
  return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

extern "C" std::clock_t clock() noexcept {
  if (script.empty()) {
    return next_definition<std::clock_t()>("clock")();
  }
  ++clock_reads;
  const scripted_tick *now = current_tick();
  if (now == nullptr) {
    // More readings than scripted: log it, and end the run.
    log_call("clock beyond the script");
    raise(SIGINT);
    return 0;
  }
  const std::clock_t reading = clock_reads % 2 == 1 ? now->t0 : now->t1;
  log_call("clock " + std::to_string(reading));
  return reading;
}

// The C library's declaration names the parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int nanosleep(const timespec *requested, timespec *remaining) {
  if (script.empty()) {
    return next_definition<int(const timespec *, timespec *)>("nanosleep")(requested, remaining);
  }
  log_call("wait " + std::to_string(requested->tv_sec) + " s " + std::to_string(requested->tv_nsec) + " ns");
  const scripted_tick *now = current_tick();
  if (now != nullptr && (now->what == event::sleep_refused || now->what == event::every_sleep_refused)) {
    errno = ENOSYS;
    return -1;
  }
  const bool cut_short = now != nullptr && now != cut_tick &&
                         (now->what == event::sigint_in_wait || now->what == event::other_signal_in_wait);
  if (!cut_short) {
    return 0;
  }
  cut_tick = now;
  if (now->what == event::sigint_in_wait) {
    raise(SIGINT);
  }
  if (remaining != nullptr) {
    *remaining = *requested;
  }
  errno = EINTR;
  return -1;
}

// The wait that stands in for a refused nanosleep: called with no
// descriptors, it sleeps.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int ppoll(pollfd *descriptors, nfds_t count, const timespec *timeout, const sigset_t *mask) {
  if (script.empty()) {
    return next_definition<int(pollfd *, nfds_t, const timespec *, const sigset_t *)>("ppoll")(descriptors, count,
                                                                                               timeout, mask);
  }
  const bool sleeps = descriptors == nullptr && count == 0 && timeout != nullptr && mask == nullptr;
  log_call(sleeps ? "ppoll " + std::to_string(timeout->tv_sec) + " s " + std::to_string(timeout->tv_nsec) + " ns"
                  : std::string("ppoll that does not only sleep"));
  const scripted_tick *now = current_tick();
  if (now != nullptr && now->what == event::every_sleep_refused) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

// Logs the timer slack that a run asks for and passes every call on, with
// the unused arguments zero, as its callers give them. Each option's argument
// is read as its caller passes it: the driver's timer slack an unsigned long,
// the harness's parent-death signal an int. Another option would be read
// wrongly, so it stops the test.
extern "C" int prctl(int option, ...) {
  const auto next = next_definition<int(int, ...)>("prctl");
  va_list arguments;
  va_start(arguments, option);
  int result = -1;
  if (option == PR_SET_TIMERSLACK) {
    const unsigned long slack = va_arg(arguments, unsigned long);
    struct sigaction interrupt = {};
    sigaction(SIGINT, nullptr, &interrupt);
    slack_requests.push_back(
        "slack " + std::to_string(slack) +
        (interrupt.sa_handler == kav_stop_handler ? ", SIGINT caught" : ", SIGINT not yet caught"));
    result = next(option, slack, 0UL, 0UL, 0UL);
  } else if (option == PR_SET_PDEATHSIG) {
    const int signal_number = va_arg(arguments, int);
    result = next(option, static_cast<unsigned long>(signal_number), 0UL, 0UL, 0UL);
  } else {
    va_end(arguments);
    std::fprintf(stderr, "pacing test: prctl option %d is not one this interposer reads\n", option);
    std::abort();
  }
  va_end(arguments);
  return result;
}
