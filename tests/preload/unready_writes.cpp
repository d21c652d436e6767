// Put in front of the C library (LD_PRELOAD) of a program under test: for
// three seconds from its first write to standard output, every write to it
// answers EAGAIN, while poll, which this leaves alone, calls a file or a
// pipe with room ready at once, as some file systems and devices disagree.
// Then one write goes through cut short, to one byte, and a second stretch
// of refusals follows for a third of a second: a program that went on with
// the pause it had reached, rather than starting again from its first, shows
// it there. When writes go through again, one line on standard error says
// how many writes the first stretch refused and the longest sleep of a
// millisecond or more that the program asked for meanwhile (its pauses; a
// tick's wait is far shorter), and the same of the second stretch, with its
// first pause:
// "unready: N writes refused, longest pause P us; then M, first pause F us,
// longest L us\n".
#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::int64_t first_hold_ms = 3000;
constexpr std::int64_t second_hold_ms = 333;

// One stretch of refused writes: when it began, how many it refused, and
// the pauses asked for meanwhile.
struct stretch {
  std::int64_t hold_ms = 0;
  bool started = false;
  timespec start{};
  unsigned long refused = 0;
  long first_pause_us = 0;
  long longest_pause_us = 0;
};

// The programs write from their main thread alone.
stretch stretches[2] = {{first_hold_ms, false, {}, 0, 0, 0}, {second_hold_ms, false, {}, 0, 0, 0}};
int current = 0;  // 2 once both have passed
bool told = false;

bool within_hold(const stretch &refusing) {
  timespec now = {};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    return false;
  }
  // 64 bits: a long of a 32-bit target holds no more than about 2 s of nanoseconds.
  constexpr std::int64_t ns_per_second = 1000000000;
  constexpr std::int64_t ns_per_ms = 1000000;
  const std::int64_t elapsed_ns = (static_cast<std::int64_t>(now.tv_sec) - refusing.start.tv_sec) * ns_per_second +
                                  (now.tv_nsec - refusing.start.tv_nsec);
  return elapsed_ns < refusing.hold_ms * ns_per_ms;
}

void tell() {
  told = true;
  char line[160];
  const int length =
      std::snprintf(line, sizeof line,
                    "unready: %lu writes refused, longest pause %ld us; then %lu, first pause %ld us, longest %ld us\n",
                    stretches[0].refused, stretches[0].longest_pause_us, stretches[1].refused,
                    stretches[1].first_pause_us, stretches[1].longest_pause_us);
  if (length > 0) {
    // A lost line fails the test that reads it; nothing else depends on it.
    static_cast<void>(syscall(SYS_write, STDERR_FILENO, line, static_cast<std::size_t>(length)));
  }
}

}  // namespace

// The C library's declaration names the parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void *bytes, std::size_t size) {
  if (fd == STDOUT_FILENO && current < 2) {
    stretch &refusing = stretches[current];
    if (!refusing.started) {
      refusing.started = clock_gettime(CLOCK_MONOTONIC, &refusing.start) == 0;
    }
    if (refusing.started && within_hold(refusing)) {
      ++refusing.refused;
      errno = EAGAIN;
      return -1;
    }
    ++current;
    if (current == 1 && size > 1) {
      return syscall(SYS_write, fd, bytes, std::size_t{1});
    }
    if (!told) {
      tell();
    }
  }
  return syscall(SYS_write, fd, bytes, size);
}

// Notes the pause, and sleeps.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int nanosleep(const timespec *requested, timespec *remaining) {
  constexpr long ns_per_us = 1000;
  constexpr long us_per_second = 1000000;
  constexpr long least_pause_us = 1000;
  if (current < 2 && requested != nullptr) {
    const long us = static_cast<long>(requested->tv_sec) * us_per_second + requested->tv_nsec / ns_per_us;
    if (us >= least_pause_us) {
      stretch &refusing = stretches[current];
      if (refusing.first_pause_us == 0) {
        refusing.first_pause_us = us;
      }
      if (us > refusing.longest_pause_us) {
        refusing.longest_pause_us = us;
      }
    }
  }
  return static_cast<int>(syscall(SYS_clock_nanosleep, CLOCK_REALTIME, 0, requested, remaining));
}
