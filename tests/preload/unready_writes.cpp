// Put in front of the C library (LD_PRELOAD) of a program under test: for
// three seconds from its first write to standard output, every write to it
// answers EAGAIN, while poll, which this leaves alone, calls a file or a
// pipe with room ready at once, as some file systems and devices disagree.
// When writes go through again, one line on standard error says how many it
// refused: "unready: N writes refused\n".
#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace {

constexpr long hold_seconds = 3;

// The programs write from their main thread alone.
bool started = false;
bool told = false;
timespec start = {};
unsigned long refused = 0;

bool within_hold() {
  timespec now = {};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    return false;
  }
  const long elapsed_ns = (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
  return elapsed_ns < hold_seconds * 1000000000L;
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
    char line[64];
    const int length = std::snprintf(line, sizeof line, "unready: %lu writes refused\n", refused);
    if (length > 0) {
      // A lost line fails the test that reads it; nothing else depends on it.
      static_cast<void>(syscall(SYS_write, STDERR_FILENO, line, static_cast<std::size_t>(length)));
    }
  }
  return syscall(SYS_write, fd, bytes, size);
}
