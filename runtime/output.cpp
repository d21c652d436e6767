#include "runtime/output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The stream's buffer: static, so that writing never allocates.
char output_buffer[BUFSIZ];
FILE *output_stream = nullptr;

// Waits until descriptor `fd` can take bytes again; a signal ends the wait
// early, and the caller simply tries the write again.
void wait_until_writable(int fd) {
  pollfd output = {.fd = fd, .events = POLLOUT, .revents = 0};
  poll(&output, 1, -1);
}

// Writes all `size` bytes to descriptor `fd`, however many writes that
// takes. True when they all went; false on a failure that waiting cannot mend.
bool write_whole(int fd, const char *bytes, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = write(fd, bytes + written, size - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_until_writable(fd);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// The stream's write function. Returns `size`, or 0 on a failure: the C
// library then marks the stream in error.
ssize_t write_output(void * /*cookie*/, const char *bytes, std::size_t size) {
  return write_whole(STDOUT_FILENO, bytes, size) ? static_cast<ssize_t>(size) : 0;
}

}  // namespace

bool kav_output_open() {
  if (output_stream != nullptr) {
    return true;
  }
  std::fflush(stdout);
  const cookie_io_functions_t functions = {.read = nullptr, .write = write_output, .seek = nullptr, .close = nullptr};
  output_stream = fopencookie(nullptr, "w", functions);
  if (output_stream == nullptr) {
    return false;
  }
  setvbuf(output_stream, output_buffer, _IOFBF, sizeof output_buffer);
  stdout = output_stream;
  return true;
}

bool kav_output_flush() {
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

void kav_output_diagnostic(const char *text) {
  write_whole(STDERR_FILENO, text, std::strlen(text));
}
