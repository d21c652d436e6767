#include "runtime/output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace {

// The stream's buffer: static, so that writing never allocates.
char output_buffer[BUFSIZ];
FILE *output_stream = nullptr;

// Waits until descriptor 1 can take bytes again; a signal ends the wait
// early, and the caller simply tries the write again.
void wait_until_writable() {
  pollfd output = {.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
  poll(&output, 1, -1);
}

// Writes all `size` bytes to descriptor 1, however many writes that takes.
// Returns `size`, or 0 on a failure that waiting cannot mend: the C library
// then marks the stream in error.
ssize_t write_whole(void * /*cookie*/, const char *bytes, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = write(STDOUT_FILENO, bytes + written, size - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_until_writable();
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return 0;
    }
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void kav_output_open() {
  if (output_stream != nullptr) {
    return;
  }
  std::fflush(stdout);
  const cookie_io_functions_t functions = {.read = nullptr, .write = write_whole, .seek = nullptr, .close = nullptr};
  output_stream = fopencookie(nullptr, "w", functions);
  if (output_stream == nullptr) {
    return;
  }
  setvbuf(output_stream, output_buffer, isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF, sizeof output_buffer);
  stdout = output_stream;
}

bool kav_output_flush() {
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}
