// The one way the runtime sleeps: the tick loop's wait and the output's
// pauses.
#pragma once

#include <time.h>

// Sleeps for `span`, or less when a signal arrives first. nanosleep sleeps;
// where the system refuses it (a seccomp profile older than clock_nanosleep
// answers ENOSYS or EPERM), ppoll with no descriptors does, which takes the
// same nanoseconds and also ends at a signal. False when neither would
// sleep: the caller must not go on as if it had waited, or it spins.
bool kav_sleep(const timespec &span);
