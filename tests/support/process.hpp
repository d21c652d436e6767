// Running code and programs in child processes, with their output captured.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kav_test {

// The path of the program `name` under test: in the directory that the
// environment variable KAV_PROGRAM_DIR names, such as an installed tree's
// libexec/kav, or else in the build tree.
std::string program_path(const std::string &name);

// How a child ended and what it wrote.
struct captured {
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
  rusage usage = {};  // the child's processor time and peak resident memory
};

// The exit code of a child that exited normally, or -1.
int exit_code(const captured &child);
// The signal that ended a child, or 0 if it exited normally.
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
  // SIGINT blocked in the signal mask it starts with.
  bool sigint_blocked = false;
  // With sigint_blocked: a SIGINT already pending when it starts.
  bool sigint_pending = false;
};

// Where run_in_child's child writes its standard output: a capture file,
// /dev/full, or nowhere (closed).
enum class child_output { captured, full_device, closed };

// Runs `body` in a forked child whose standard output and error are captured;
// the child exits with body's result.
captured run_in_child(const std::function<int()> &body, child_output target = child_output::captured);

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
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  bool armed = false;  // set by start_armed once the SIGINT handler was seen
  // For a terminal or a small pipe: the program's end, kept by the test to
  // hold the output up; and the bytes that hold_output put in a pipe.
  int hold_fd = -1;
  std::size_t filler = 0;
};

// Starts the executable at `path` (searched on PATH when it has no slash)
// with `arguments`, without core dumps.
running_program start_program(const std::string &path, output_target target = output_target::captured,
                              const std::vector<std::string> &arguments = {}, const inherited_state &state = {});

// Starts the program at `path` as start_program does and waits until its SIGINT
// handler is installed; `armed` says whether that happened before it ended.
running_program start_armed(const std::string &path, output_target target = output_target::captured,
                            const inherited_state &state = {});

// Waits until the program has a handler for `signal_number` (SigCgt in
// /proc/<pid>/status). False if it ended first or 30 s passed.
bool wait_until_caught(const running_program &program, int signal_number);

// Waits until the program has blocked `count` more times than it had at the
// call (voluntary context switches): a ticking program blocks once per tick,
// in its wait. False if it ended first or 30 s passed.
bool wait_until_blocked(const running_program &program, long count);

// Holds the program's output up: suspends the terminal as Ctrl-S does, or
// fills the pipe, so that its next write blocks until release_output.
void hold_output(running_program &program);

// Lets held output flow again: resumes the terminal as Ctrl-Q does, or lets
// finish() drain the pipe (the filler comes first in `out`).
void release_output(running_program &program);

// Waits until the program waits on its output: blocked in write(2), or in
// poll(2) for a non-blocking output to take bytes again. False if it ended
// first or 30 s passed.
bool wait_until_writing(const running_program &program);

// Waits until the program is stopped (SIGSTOP, SIGTSTP). False if it ended
// first or 30 s passed.
bool wait_until_stopped(const running_program &program);

// Waits until the program has ended, without collecting it. False if 30 s
// passed first.
bool wait_until_ended(const running_program &program);

// Waits until `signal_number` is no longer pending for the program: it has
// been delivered. False if the program ended first or 30 s passed.
bool wait_until_delivered(const running_program &program, int signal_number);

// Sends `signal_number` to the program.
void send_signal(const running_program &program, int signal_number);

// Closes the read end of a program's output pipe.
void close_output(running_program &program);

// Waits for the program to end and collects its output.
captured finish(running_program &program);

}  // namespace kav_test
