// Put in front of the C library (LD_PRELOAD) of a program under test: its
// writes to standard output and error go out a few bytes at a time, and now
// and then fail with EINTR or EAGAIN before writing anything, as a slow
// reader, a socket or a signal can make them. Other descriptors are left as
// they are.
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace {

// The calls so far; the programs write from their main thread alone.
unsigned long calls = 0;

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
    size = std::min<std::size_t>(size, 1 + call % most_bytes);
  }
  return syscall(SYS_write, fd, bytes, size);
}
