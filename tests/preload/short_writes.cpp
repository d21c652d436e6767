// Put in front of the C library (LD_PRELOAD) of a program under test: its
// writes to standard output and error go out a few bytes at a time, and now
// and then fail with EINTR or EAGAIN before writing anything, as a slow
// reader, a socket or a signal can make them. Other descriptors are left as
// they are. When the program exits, it says how many writes it cut short,
// "short writes: N\n", on the descriptor that KAV_GIVEN_FD names, if any, so
// that a test knows it acted (it cannot in a static program).
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

// The calls so far, and those that wrote less than they were given; the
// programs write from their main thread alone.
unsigned long calls = 0;
unsigned long cut = 0;

constexpr unsigned long most_bytes = 5;  // 1 to 5 bytes a call, in turn
constexpr unsigned long eintr_every = 7;
constexpr unsigned long eagain_every = 11;

}  // namespace

// The C library's declaration names the parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void *bytes, std::size_t size) {
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) {
    const unsigned long call = calls++;
    if (call % eintr_every == eintr_every - 1) {
      errno = EINTR;
      return -1;
    }
    if (call % eagain_every == eagain_every - 1) {
      errno = EAGAIN;
      return -1;
    }
    const std::size_t allowed = 1 + call % most_bytes;
    if (allowed < size) {
      ++cut;
      size = allowed;
    }
  }
  return syscall(SYS_write, fd, bytes, size);
}

// Past the write above, which would cut the line too.
__attribute__((destructor)) static void tell_the_test() {
  const char *given = std::getenv("KAV_GIVEN_FD");
  if (given == nullptr) {
    return;
  }
  char line[64];
  const int length = std::snprintf(line, sizeof line, "short writes: %lu\n", cut);
  if (length > 0) {
    // A lost line fails the test that reads it; nothing else depends on it.
    static_cast<void>(
        syscall(SYS_write, static_cast<int>(std::strtol(given, nullptr, 10)), line, static_cast<std::size_t>(length)));
  }
}
