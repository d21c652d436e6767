// Running code and programs in child processes, with their output captured.
//
// Every child is the test's own and is owned by a handle: nothing here
// signals or waits for a process that is not a live child of the caller, and
// a handle whose child is gone (never started, or already collected) refuses
// to signal or wait, failing the test instead. Every failed system call
// fails the test with the call's name and errno. Every wait sleeps between
// its looks and ends after `patience`.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kav_test {

// How long any one wait on a child lasts at most: for a state in /proc, for
// its output, or for its end. Generous for a loaded 2-core machine, where a
// program reaches each state within milliseconds; a wrong program that never
// gets there fails its test after this long instead of hanging it. Set by
// the build (KAV_PATIENCE_SECONDS), which gives each ctest test a timeout of
// a few patiences.
inline constexpr std::chrono::seconds patience{KAV_PATIENCE_SECONDS};

// The most output that finish() takes from a child, on each of standard
// output and error; a child that writes more is killed and the test fails.
inline constexpr std::size_t output_limit = std::size_t{16} << 20;

// Whether a system call succeeded (`ok`); if not, fails the test with the
// call's name and errno.
bool succeeded(bool ok, const char *call);

// Forks a child of the test that is killed should the test process die, and
// that runs within the memory and file-size limits of a test child. Returns
// as fork does; a failed fork also fails the test.
pid_t fork_test_child();

// Whether a test child's address space is limited; not in the sanitizers'
// builds, which reserve terabytes of it up front.
bool children_have_address_limit();

// The value of the environment variable `variable`, or `fallback` where it
// is unset or empty.
std::string setting(const char *variable, const std::string &fallback);

// The path of the program `name` under test: in the directory that the
// environment variable KAV_PROGRAM_DIR names, such as an installed tree's
// libexec/kav, or else in the build tree.
std::string program_path(const std::string &name);

// How a child ended and what it wrote.
struct captured {
  // Whether the child ended by itself and was collected; false when it was
  // never started, or was killed after the patience ran out.
  bool ended = false;
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
  rusage usage = {};  // the child's processor time and peak resident memory
};

// The exit code of a child that ended by exiting, or -1.
int exit_code(const captured &child);
// The signal that ended a child, or 0 if it exited or never ended by itself.
int killing_signal(const captured &child);

// Where a child's standard output goes: a file that finish() reads; a pipe
// whose read end is out_fd (for tests that close it early), the same with
// SIGPIPE ignored in the program, so that a write without reader fails with
// EPIPE instead; a pipe whose read end is closed before the child starts;
// /dev/full; nowhere (closed); a terminal (the slave side of a pseudo-terminal
// whose master is out_fd); a pipe of one page; or one end of a stream socket
// pair with a send timeout, which Linux ends with EINTR after a signal
// whatever SA_RESTART says. The last three can be held up by hold_output.
enum class output_target {
  captured,
  pipe,
  pipe_ignoring_sigpipe,
  pipe_without_reader,
  full_device,
  closed,
  terminal,
  small_pipe,
  timed_socket
};

// What a program inherits besides its output target, as a launcher, a shell
// or another program sharing its output may hand it over.
struct inherited_state {
  // O_NONBLOCK on the open file description of its standard output.
  bool nonblocking_output = false;
  // Its output already held up when it starts (a terminal suspended with
  // Ctrl-S, a full pipe): as hold_output, before the program runs.
  bool output_held_at_start = false;
  // Standard error a one-page pipe, full and with O_NONBLOCK, that finish()
  // drains: its filler comes first in `err`.
  bool error_held_nonblocking = false;
  // SIGINT blocked in the signal mask it starts with.
  bool sigint_blocked = false;
  // With sigint_blocked: a SIGINT already pending when it starts.
  bool sigint_pending = false;
  // A shared library the dynamic loader puts in front of the C library
  // (LD_PRELOAD), or "". The braces keep g++'s -Wmissing-field-initializers
  // quiet where a designated initializer leaves it out.
  std::string preload{};  // NOLINT(readability-redundant-member-init)
  // A descriptor above 2 that the program gets as it is, open across exec,
  // with its number in KAV_GIVEN_FD, or -1: every other descriptor above 2
  // is closed in it.
  int given_fd = -1;
};

// A new memory file above fd 2, close-on-exec, for a child to be given
// (inherited_state::given_fd); -1, and a failed test, after a failed call.
int new_memory_file(const char *name);

// All that was written to the file `fd`, from its start, up to the output
// limit.
std::string contents_of(int fd);

// The number of cores this process may run on (its affinity mask, as
// taskset sets it), at least 1.
unsigned usable_cores();

// `fd` moved above standard error (fds 0 to 2), where a child's standard
// streams cannot overwrite it: itself when it is above 2 already, or else a
// copy, close-on-exec unless `across_exec`, for which `fd` is closed; -1
// after a failed call, or for -1.
int above_standard_streams(int fd, bool across_exec);

// Runs `body` in a forked child whose standard output (captured, /dev/full
// or closed) and error are captured; the child exits with body's result.
captured run_in_child(const std::function<int()> &body, output_target target = output_target::captured);

// A program started by start_program, owned by this handle: a handle that
// goes away before finish() (a failed assertion returns early, say) kills
// and reaps the program and closes what it holds.
struct running_program {
  running_program() = default;
  running_program(running_program &&other) noexcept;
  running_program(const running_program &) = delete;
  running_program &operator=(const running_program &) = delete;
  running_program &operator=(running_program &&) = delete;
  ~running_program();

  output_target target = output_target::captured;
  // The child, until finish() collects it; -1 when there is none.
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  bool armed = false;  // set by start_armed once the SIGINT handler was seen
  // How long one wait on this child lasts at most: the patience, shorter
  // only in the tests of this support itself.
  std::chrono::milliseconds wait_limit = patience;
  // Set once a wait on this child ran out of patience: a program that kept
  // one wait waiting that long is taken as stuck, so later waits on it end at
  // once, and finish() kills it at once.
  mutable bool out_of_patience = false;
  // For a held-up output: the program's end, kept by the test to hold the
  // output up, and the bytes that hold_output put in a pipe or socket; and
  // the bytes put in a held standard error.
  int hold_fd = -1;
  std::size_t filler = 0;
  std::size_t err_filler = 0;
};

// Starts the executable at `path` (searched on PATH when it has no slash)
// with `arguments`, without core dumps, within the memory and file-size
// limits of a test child, and killed should the test process die.
running_program start_program(const std::string &path, output_target target = output_target::captured,
                              const std::vector<std::string> &arguments = {}, const inherited_state &state = {});

// Starts the program at `path` as start_program does and waits until its SIGINT
// handler is installed; `armed` says whether that happened before it ended.
running_program start_armed(const std::string &path, output_target target = output_target::captured,
                            const inherited_state &state = {});

// Whether the handle has a child to signal or wait for; if not, fails the
// test, naming `use`.
bool has_child(const running_program &program, const char *use);

// Whether the process `pid`, which need not be this process's child, is gone
// or dead within the patience; it is only looked at, in /proc.
bool wait_until_gone(pid_t pid);

// Waits until the program has a handler for `signal_number` (SigCgt in
// /proc/<pid>/status). False if it ended first or the patience ran out.
bool wait_until_caught(const running_program &program, int signal_number);

// Waits until the program has blocked `count` more times than it had at the
// call (voluntary context switches): a ticking program blocks once per tick,
// in its wait. False if it ended first or the patience ran out.
bool wait_until_blocked(const running_program &program, long count);

// Holds the program's output up: suspends the terminal as Ctrl-S does, or
// fills the pipe, so that its next write blocks until release_output.
void hold_output(running_program &program);

// Lets held output and a held standard error flow again: resumes the terminal
// as Ctrl-Q does, or lets finish() drain the pipe (the filler comes first in
// `out` or `err`).
void release_output(running_program &program);

// Waits until the program waits on its output: blocked in write(2), or in
// poll(2) for a non-blocking output to take bytes again. False if it ended
// first or the patience ran out.
bool wait_until_writing(const running_program &program);

// Waits until the program is stopped (SIGSTOP, SIGTSTP). False if it ended
// first or the patience ran out.
bool wait_until_stopped(const running_program &program);

// Waits until `signal_number` is no longer pending for the program: it has
// been delivered. False if the program ended first or the patience ran out.
bool wait_until_delivered(const running_program &program, int signal_number);

// Sends `signal_number` to the program.
void send_signal(const running_program &program, int signal_number);

// Reads `size` bytes of what the program writes to out_fd (a pipe, terminal
// or socket), in as many reads as they take, waiting at most the patience.
// Fewer when the output ends or the patience runs out first; the test then
// fails.
std::string read_output(running_program &program, std::size_t size);

// Closes the read end of a program's output pipe.
void close_output(running_program &program);

// Releases what the test holds, takes the program's output and waits for it
// to end, within the patience and the output limit; past either, kills and
// collects it and fails the test with what it had written so far.
captured finish(running_program &program);

}  // namespace kav_test
