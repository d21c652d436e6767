#include "runtime/sleep.hpp"

#include <poll.h>

#include <cerrno>

bool kav_sleep(const timespec &span) {
  if (nanosleep(&span, nullptr) == 0 || errno == EINTR) {
    return true;
  }
  // No state is kept of a refusal: a refused call costs one system call, and
  // the sleep that works is found again each time.
  return ppoll(nullptr, 0, &span, nullptr) == 0 || errno == EINTR;
}
