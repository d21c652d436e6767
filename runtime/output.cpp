#include "runtime/output.hpp"

#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "runtime/sleep.hpp"

namespace {

// The stream's buffer: static, so that writing never allocates.
char output_buffer[BUFSIZ];
FILE *output_stream = nullptr;

// The pauses between writes that a descriptor keeps refusing although poll
// calls it ready: from 1 ms, doubled each time, to at most 64 ms, so that
// the loop sleeps instead of spinning, and output that flows again waits
// at most that long.
constexpr long first_pause_ns = 1000000L;
constexpr long last_pause_ns = 64 * first_pause_ns;

// Waits until descriptor `fd` can take bytes again. True when poll has
// nothing more to wait for (ready, or failed); false when a signal ended the
// wait early, after which the caller simply tries the write again.
bool wait_until_writable(int fd) {
  pollfd output = {.fd = fd, .events = POLLOUT, .revents = 0};
  return poll(&output, 1, -1) >= 0 || errno != EINTR;
}

// Writes all `size` bytes to descriptor `fd`, however many writes that
// takes. True when they all went; false on a failure that waiting cannot mend.
// A write that says EAGAIN waits for poll; one that says EAGAIN again right
// after poll said ready (a file system or device whose poll and write
// disagree) waits a growing pause before the next try as well. Where the
// system gives no sleep for that pause, the write fails rather than spin.
bool write_whole(int fd, const char *bytes, std::size_t size) {
  std::size_t written = 0;
  bool said_ready = false;
  long pause = first_pause_ns;
  while (written < size) {
    const ssize_t count = write(fd, bytes + written, size - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      said_ready = false;
      pause = first_pause_ns;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (said_ready) {
        if (!kav_sleep({0, pause})) {
          return false;
        }
        pause = std::min(2 * pause, last_pause_ns);
      }
      said_ready = wait_until_writable(fd);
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

bool kav_output_finish() {
  const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  // Linux releases the descriptor also when close says EINTR, so it is not
  // closed again, and the interruption is no failure of the output.
  const bool closed = close(STDOUT_FILENO) == 0 || errno == EINTR;
  return flushed && closed;
}

void kav_output_discard() {
  __fpurge(stdout);
}

void kav_output_diagnostic(const char *text) {
  write_whole(STDERR_FILENO, text, std::strlen(text));
}
