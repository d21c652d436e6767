// Put in front of the C library (LD_PRELOAD) of a program under test: for
// three seconds from its first write to standard output, every write to it
// answers EAGAIN, while poll, which this leaves alone, calls a file or a
// pipe with room ready at once, as some file systems and devices disagree.
// When writes go through again, one line on standard error says how many it
// refused and the longest sleep of a millisecond or more that the program
// asked for meanwhile (its pauses; a tick's wait is far shorter):
// "unready: N writes refused, longest pause P us\n".
#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::int64_t hold_seconds = 3;

// The programs write from their main thread alone.
bool started = false;
bool told = false;
timespec start = {};
unsigned long refused = 0;
long longest_pause_us = 0;

bool within_hold() {
  timespec now = {};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    return false;
  }
  // 64 bits: a long of a 32-bit target holds no more than about 2 s of nanoseconds.
  constexpr std::int64_t ns_per_second = 1000000000;
  const std::int64_t elapsed_ns =
      (static_cast<std::int64_t>(now.tv_sec) - start.tv_sec) * ns_per_second + (now.tv_nsec - start.tv_nsec);
  return elapsed_ns < hold_seconds * ns_per_second;
}

}  // namespace

// The C library's declaration names the parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void *bytes, std::size_t size) {
  if (fd == STDOUT_FILENO && !told) {
    if (!started) {
      started = clock_gettime(CLOCK_MONOTONIC, &start) == 0;
    }
    if (started && within_hold()) {
      ++refused;
      errno = EAGAIN;
      return -1;
    }
    told = true;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "unready: %lu writes refused, longest pause %ld us\n", refused,
                                     longest_pause_us);
    if (length > 0) {
      // A lost line fails the test that reads it; nothing else depends on it.
      static_cast<void>(syscall(SYS_write, STDERR_FILENO, line, static_cast<std::size_t>(length)));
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
  if (!told && requested != nullptr) {
    const long us = static_cast<long>(requested->tv_sec) * us_per_second + requested->tv_nsec / ns_per_us;
    if (us >= least_pause_us && us > longest_pause_us) {
      longest_pause_us = us;
    }
  }
  return static_cast<int>(syscall(SYS_clock_nanosleep, CLOCK_REALTIME, 0, requested, remaining));
}
