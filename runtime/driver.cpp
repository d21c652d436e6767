#include "runtime/driver.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <cfenv>
#include <cstdio>
#include <ctime>
#include <type_traits>

#include "runtime/output.hpp"
#include "runtime/report.hpp"
#include "runtime/sleep.hpp"

volatile std::sig_atomic_t kav_stop = 0;

void kav_stop_handler(int /*signal_number*/) {
  kav_stop = 1;
}

namespace {

// The processor clock counts in microseconds, as POSIX has it.
static_assert(CLOCKS_PER_SEC == 1000000);
constexpr double ms_per_second = 1000.0;
constexpr double ns_per_ms = 1000000.0;
constexpr long ns_per_second = 1000000000L;

// Installs the handler as glibc's signal() does: it stays installed, so a
// later SIGINT only sets the flag again, and SA_RESTART resumes most system
// calls that a SIGINT interrupts (the output's own loop goes on after the
// rest). Linux never restarts nanosleep or ppoll after a handler, whatever
// the flags: a SIGINT still ends a wait early. SIGINT is then unblocked as
// well: a parent may hand the program a mask that blocks it, and the handler
// would never run. A SIGINT that was pending while blocked arrives here, at
// once. False when the system refused either step (a seccomp profile, say):
// then SIGINT cannot stop the program with a report.
bool arm_stop_signal() {
  struct sigaction action = {};
  action.sa_handler = kav_stop_handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  return sigaction(SIGINT, &action, nullptr) == 0 && sigprocmask(SIG_UNBLOCK, &interrupt, nullptr) == 0;
}

// Asks the kernel to end waits as close to their time as it can. Linux lets a
// sleep overrun by the thread's timer slack, 50 us by default, which is more
// than two tick periods; a slack of 0 would mean that default again. The
// least, 1 ns, leaves only the kernel's wake-up latency, without spinning.
// (The one account of this choice: tests and documents point here, and
// `make bench` measures a loop with the default slack beside it.)
void make_waits_precise() {
  constexpr unsigned long least_slack_ns = 1;
  prctl(PR_SET_TIMERSLACK, least_slack_ns, 0UL, 0UL, 0UL);
}

// Waits `ms` milliseconds, fractions of a nanosecond dropped. A signal ends
// the wait early, and it is not resumed. False when the system gives no
// sleep at all.
bool wait_ms(double ms) {
  const auto ns = static_cast<long>(ms * ns_per_ms);
  return kav_sleep({ns / ns_per_second, ns % ns_per_second});
}

// The processor time from t0 to t1, in milliseconds. clock_t is 32 bits on
// 32-bit x86, where the clock wraps after 2^32 units (about 72 minutes of
// processor time): the difference is taken modulo the type's range, which
// is the true span across a wrap and, where nothing wraps, t1 - t0 itself.
// A span that comes out negative (a process restored from a checkpoint with
// less processor time behind it, a clock that could not be read) counts as
// no work, so that no wait is longer than one tick period.
double elapsed_ms(std::clock_t t0, std::clock_t t1) {
  using clock_bits = std::make_unsigned_t<std::clock_t>;
  const auto span = static_cast<std::clock_t>(static_cast<clock_bits>(t1) - static_cast<clock_bits>(t0));
  if (span < 0) {
    return 0.0;
  }
  return static_cast<double>(span) / static_cast<double>(CLOCKS_PER_SEC) * ms_per_second;
}

// Puts the floating-point environment back to its default: round to nearest,
// and subnormal numbers kept as they are. A program linked with fast-math
// flags (-ffast-math, -Ofast, -funsafe-math-optimizations) gets a start-up
// routine from the compiler (crtfastmath.o) that flushes subnormal results
// and arguments to zero before main, so that kav_floor(-1e-40) would give 0;
// the link cannot leave it out under -Ofast without changing the optimisation
// level, so the driver undoes it. A process starts in the default
// environment, so elsewhere this changes nothing, and it cannot fail for the
// default environment.
void use_ieee_arithmetic() {
  std::fesetenv(FE_DFL_ENV);
}

// Flushes and closes standard output and reports whether everything written
// reached it.
int finish_output() {
  if (!kav_output_finish()) {
    kav_output_diagnostic("kav: cannot write standard output\n");
    return kav_status_failed;
  }
  return kav_status_stopped;
}

}  // namespace

int kav_run(const kav_patch &patch) {
  return kav_run_from(patch, 0);
}

int kav_run_from(const kav_patch &patch, std::int32_t first_tick) {
  use_ieee_arithmetic();
  patch.startup();
  if (!kav_output_open()) {
    kav_output_diagnostic("kav: cannot set up standard output\n");
    return kav_status_failed;
  }
  // Written into the stream's buffer here, and flushed only once SIGINT is
  // armed, on a terminal as on a pipe or a file: a reader who has seen the
  // line can always stop the program with a report, and a terminal held
  // with Ctrl-S at the start holds the program in that flush, armed.
  std::puts("Synthesizer initialized.");

  const double sample_rate = patch.sample_rate;
  std::int32_t tick = first_tick;
  const double tick_period = 1.0 / sample_rate;
  make_waits_precise();

  if (!arm_stop_signal()) {
    // The line, still in the stream's buffer, would promise a stop with a
    // report that SIGINT can no longer give.
    kav_output_discard();
    kav_output_diagnostic("kav: cannot install the SIGINT handler\n");
    return kav_status_failed;
  }
  std::fflush(stdout);

  bool paced = true;
  while (kav_stop == 0 && paced) {
    const std::clock_t t0 = std::clock();
    if (patch.tick_body != nullptr) {
      patch.tick_body(tick);
      tick = kav_next_tick(tick);
    }
    const std::clock_t t1 = std::clock();
    const double remaining = tick_period - elapsed_ms(t0, t1);
    if (remaining > 0.0) {
      paced = wait_ms(remaining);
    }
  }

  // A loop that cannot wait would spin at many times the rate, so it stops.
  // Every tick so far was committed, so its report is written as after a
  // SIGINT; the status and the line tell the two apart.
  kav_stop_report(patch.buffers);
  const int status = finish_output();
  if (!paced) {
    kav_output_diagnostic("kav: cannot wait between ticks: the system refuses every sleep\n");
    return kav_status_failed;
  }
  return status;
}
