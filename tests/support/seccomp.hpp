// System calls refused or held by a seccomp filter, in a child of a test, as
// a container's profile or a fault at a known moment would have them. A
// filter holds for the process that installs it and all that it starts from
// then on, so a test installs one only in a child of its own.
#pragma once

#include <linux/filter.h>

#include <string>
#include <vector>

namespace kav_test {

// Whether this build knows its architecture's system call numbers for a
// filter; where it does not, the tests that need one skip.
bool can_filter_calls();

// Whether a filter put in force here reaches the calls of the program at
// `path`: it is of this build's architecture (an i386 program started from
// an x86-64 test makes calls of another architecture, which the filter
// allows).
bool filter_reaches(const std::string &path);

// A filter's first steps: calls of another architecture are allowed, and the
// call's number is loaded.
std::vector<sock_filter> filter_for_this_architecture();

// Puts `code` in force for this process and all that it starts from now on;
// the descriptor of its notifications where `flags` asks for one, 0, or -1
// after a failed call.
int install_filter(std::vector<sock_filter> code, unsigned flags);

// Puts a filter in force under which each of `calls` (SYS_ numbers) fails
// with `error`, and every other call is allowed; with `first_argument` not
// -1, only a call whose first argument is that (a signal number, say) fails.
// False after a failed call.
bool refuse_calls(const std::vector<long> &calls, int error, int first_argument = -1);

// The calls that sleep for a span, nanosleep's and ppoll's (with their
// 64-bit time forms on 32-bit targets), as `sleeps` and `polls` choose.
std::vector<long> sleep_calls(bool sleeps, bool polls);

}  // namespace kav_test
