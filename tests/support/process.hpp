// Running code and programs in child processes, with their output captured.
//
// Every child is the test's own and is owned by a `child_process`, the one
// place that signals it, waits for it, kills it with its process group and
// collects it: nothing here signals or waits for a process that is not a
// live child of the caller, and a handle whose child is gone (never started,
// or already collected) refuses to, failing the test instead. Every failed
// system call fails the test with the call's name and errno. Every wait
// sleeps in one poll loop and ends at a deadline.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/environment.hpp"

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

// The address space that a test child may use: enough for gdb, far less than
// the machine has, so that a wrong program that allocates without end fails
// its test instead of taking the machine's memory.
inline constexpr rlim_t child_address_space = rlim_t{2} << 30;
// Whether a system call succeeded (`ok`); if not, fails the test with the
// call's name and errno.
bool succeeded(bool ok, const char *call);

// The moment at which a wait ends.
class deadline {
 public:
  explicit deadline(std::chrono::milliseconds wait) : at_(std::chrono::steady_clock::now() + wait) {}
  // The milliseconds left, rounded up, as poll(2) takes them; 0 once passed.
  [[nodiscard]] int poll_timeout() const;

 private:
  std::chrono::steady_clock::time_point at_;
};

// An open descriptor, closed when the handle goes or is given another.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor &&other) noexcept : fd_(other.release()) {}
  descriptor &operator=(descriptor &&other) noexcept {
    reset(other.release());
    return *this;
  }
  descriptor(const descriptor &) = delete;
  descriptor &operator=(const descriptor &) = delete;
  ~descriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Whether a test child's address space is limited; not in the sanitizers'
// builds, which reserve terabytes of it up front.
bool children_have_address_limit();

// How a child ended and what it wrote.
struct captured {
  // Whether the child ended by itself, by exiting or by a signal, and was
  // collected; false when it was never started, or when the harness killed
  // it after its wait limit or at the output limit.
  bool ended_by_itself = false;
  int status = 0;  // as waitpid gives it
  std::string out;
  std::string err;
  rusage usage = {};  // the child's processor time and peak resident memory
  // The write calls the child made, as the kernel counted them
  // (/proc/<pid>/io) once it had ended; -1 where it was not read.
  long write_calls = -1;
};

// The exit code of a child that ended by exiting, or -1.
int exit_code(const captured &child);
// The signal that ended a child, or 0 if it exited or never ended by itself.
int killing_signal(const captured &child);

// Where a child's standard output or error goes: a file that finish() reads
// once the child has ended; a pipe, a terminal (the slave side of a
// pseudo-terminal, with no output processing, so that the test reads the
// bytes as written) or one end of a stream socket pair with a send timeout,
// which Linux ends with EINTR after a signal whatever SA_RESTART says, each
// read while the child runs; /dev/full; or none: the stream is closed.
enum class destination { capture_file, pipe, terminal, timed_socket, full_device, closed };

// A child's standard output or error: where it goes, and how.
struct output_target {
  destination to = destination::capture_file;
  // A pipe of one page.
  bool one_page = false;
  // A pipe whose read end is closed before the child starts.
  bool reader_closed = false;
  // O_NONBLOCK on the open file description, as another program sharing the
  // output may leave it.
  bool nonblocking = false;
  // Held up before the child runs (a terminal suspended with Ctrl-S, a full
  // pipe), as child_process::hold_output does.
  bool held_at_start = false;
};

// How a child is set up besides its program: its outputs, and what a
// launcher or a shell may hand over. Standard input is /dev/null, so that no
// child waits on the test's own input or terminal.
struct child_setup {
  output_target out{};
  output_target err{};
  // SIGPIPE ignored (an ignored signal stays ignored across exec), so that a
  // write without reader fails with EPIPE instead.
  bool sigpipe_ignored = false;
  // SIGINT blocked in the signal mask it starts with.
  bool sigint_blocked = false;
  // With sigint_blocked: a SIGINT already pending when it starts.
  bool sigint_pending = false;
  // A shared library the dynamic loader puts in front of the C library
  // (LD_PRELOAD), or "". The braces keep g++'s -Wmissing-field-initializers
  // quiet where a designated initializer leaves it out.
  std::string preload{};  // NOLINT(readability-redundant-member-init)
  // A descriptor above 2 that a program gets as it is, open across exec,
  // with its number in KAV_GIVEN_FD, or -1. A child starts with no signal
  // ignored or blocked (but for the two above), a program with every
  // signal's default action, and every other descriptor above 2 is closed
  // in a program.
  int given_fd = -1;
  // System calls that fail with `refusal` in a started program, as a
  // container's seccomp profile refuses them (tests/support/seccomp.hpp);
  // the filter is put in force right before the exec.
  std::vector<long> refused_calls{};  // NOLINT(readability-redundant-member-init)
  int refusal = 0;
  // With refused_calls: refused only where their first argument is this, or
  // -1 for any.
  int refused_first_argument = -1;
  // For a program of another architecture: the unix socket at which the
  // emulator holds it at its first instruction for a debugger (qemu-user's
  // -g), or "".
  std::string debugger_socket{};  // NOLINT(readability-redundant-member-init)
};

// A new memory file above fd 2, close-on-exec, for a child to be given
// (child_setup::given_fd); -1, and a failed test, after a failed call.
int new_memory_file(const char *name);

// All that was written to the file `fd`, from its start, up to the output
// limit.
std::string contents_of(int fd);

namespace detail {

// The test's side of one of the child's outputs.
struct output_end {
  // How the test holds it up, if it can.
  enum class holding { cannot, suspend_terminal, fill_pipe, fill_socket };
  // Read once the child has ended (a capture file), or while it runs.
  bool read_at_end = true;
  holding how_held = holding::cannot;
  // What the test reads; none for /dev/full, a closed stream, or a reader
  // closed.
  descriptor read;
  // For a terminal or a socket: the child's end, which the test suspends
  // or fills to hold the output up, kept until release_output. (A pipe is
  // filled through a write end opened only for that.)
  descriptor hold;
  // The '#' bytes that hold_output put into a pipe or socket, and where
  // they are in what the test reads; finish() takes them out again.
  std::size_t filler_at = 0;
  std::size_t filler = 0;
};

// A child's pid, which a move hands over, leaving -1 behind, so that the
// moves of the handle that owns it are the compiler's.
struct child_pid {
  pid_t value = -1;
  child_pid() = default;
  child_pid(child_pid &&other) noexcept : value(std::exchange(other.value, -1)) {}
  child_pid &operator=(child_pid &&other) noexcept {
    value = std::exchange(other.value, -1);
    return *this;
  }
  child_pid(const child_pid &) = delete;
  child_pid &operator=(const child_pid &) = delete;
  ~child_pid() = default;
};

// What a handle holds of its child, which its moves hand over whole.
struct child_state {
  child_pid pid_;
  descriptor pidfd_;
  output_end out_;
  output_end err_;
  std::chrono::milliseconds wait_limit_ = patience;
  bool stuck_ = false;
  bool armed_ = false;
};

}  // namespace detail

// A child of the test, from its start until it is collected; without one
// when it was never started or has been collected. A handle that goes away
// with its child uncollected (a failed assertion returned early, say) kills
// the child's group and collects it.
//
// Each wait on the child lasts its wait limit at most: the patience, shorter
// only in the tests of the harness itself. A child that kept one wait
// waiting that long counts as stuck, so later waits on it end at once and a
// test that waits for it several times costs one limit, not many.
class child_process : private detail::child_state {
 public:
  child_process() = default;
  child_process(child_process &&other) noexcept = default;
  // Ends and collects the child this handle held, if any, first.
  child_process &operator=(child_process &&other) noexcept;
  child_process(const child_process &) = delete;
  child_process &operator=(const child_process &) = delete;
  ~child_process() { collect_held_child(); }

  // The child's pid, for reading /proc; -1 when there is none.
  [[nodiscard]] pid_t pid() const { return pid_.value; }
  // Whether start_armed saw the program's SIGINT handler before it ended.
  [[nodiscard]] bool armed() const { return armed_; }
  // Whether a wait on the child ran out of its limit.
  [[nodiscard]] bool stuck() const { return stuck_; }
  void set_wait_limit(std::chrono::milliseconds limit) { wait_limit_ = limit; }

  void signal(int signal_number);

  // Reads `size` bytes of what the child writes to its output (a pipe,
  // terminal or socket), in as many reads as they take. Fewer when the
  // output ends or the wait limit passes first; the test then fails.
  std::string read_output(std::size_t size);
  // Closes the test's read end of the output, as a reader that goes away.
  void close_output();
  // Holds the output up: suspends the terminal as Ctrl-S does, or fills the
  // pipe or socket, so that the child's next write blocks until
  // release_output.
  void hold_output();
  // Lets held output and a held standard error flow again: resumes the
  // terminal as Ctrl-Q does, or lets finish() drain the pipe or socket.
  void release_output();

  // The waits for a state that /proc shows. Each is false when the child
  // ended first or the wait limit passed.
  // A handler for `signal_number` (SigCgt in /proc/<pid>/status).
  bool wait_until_caught(int signal_number);
  // Blocked `count` more times than at the call (voluntary context
  // switches): a ticking program blocks once per tick, in its wait.
  bool wait_until_blocked(long count);
  // Blocked in a sleep or on its output (write, poll), as
  // /proc/<pid>/syscall shows it.
  bool wait_until_waiting();
  // Blocked on its output: in write(2), or in poll(2) for a non-blocking
  // output to take bytes again.
  bool wait_until_writing();
  // Blocked in accept(2): an emulator waiting for its debugger
  // (child_setup::debugger_socket).
  bool wait_until_listening();
  // Stopped (SIGSTOP, SIGTSTP).
  bool wait_until_stopped();
  // `signal_number` no longer pending: it has been delivered.
  bool wait_until_delivered(int signal_number);
  // Whether the child ends within the wait limit; it stays to be collected.
  bool wait_until_ended();

  // Releases what the test holds, then waits on the child and its outputs
  // together until it has ended and they are read, within the wait limit
  // and the output limit; past either, kills and collects it and fails the
  // test with what it had written so far. The output is as the child wrote
  // it: a held output's filler is taken out. The handle then has no child.
  captured finish();

 private:
  friend child_process start_in_child(const std::function<int()> &body, const child_setup &setup);
  friend child_process start_program(const std::string &path, const std::vector<std::string> &arguments,
                                     const child_setup &setup);
  friend child_process start_armed(const std::string &path, const child_setup &setup);

  // The one way a child starts: its outputs made, then the fork; in the
  // child, its bounds and a known start, the set-up, then `body`, whose
  // result it exits with.
  static child_process spawn(const child_setup &setup, const std::function<int()> &body, rlim_t address_space);

  // Whether there is a child; if not, fails the test, naming `use`.
  [[nodiscard]] bool has_child(const char *use) const;
  // The deadline of the next wait: the wait limit, or now for a stuck child.
  [[nodiscard]] deadline next_deadline() const;
  // How a wait on the child's state ended.
  enum class outcome { ready, ended, out_of_time, no_child };
  // Polls the pidfd until the child ends, `until` passes, or `ready` (where
  // given) holds, asking it between polls of a millisecond at most.
  outcome watch(const deadline &until, const std::function<bool()> &ready);
  // The one wait on the child, for a state in /proc (`ready`) or, without
  // `ready`, its end: watch() within the next deadline; a wait that runs out
  // makes the child stuck. Fails the test, naming `use`, where there is no
  // child.
  outcome wait_on(const char *use, const std::function<bool()> &ready);
  // wait_on() for a state in /proc: whether `ready` held.
  bool wait_until(const char *use, const std::function<bool()> &ready) { return wait_on(use, ready) == outcome::ready; }
  // Reads the child's outputs while it runs, until both have ended and it
  // has, within the next deadline and the output limit, into `result`;
  // whether it ended in time, with `within_limit` false past the limit.
  bool read_until_ended(captured &result, bool &within_limit);
  // Reads what the child left in its outputs, once it has been collected,
  // and takes a held output's filler out.
  void read_what_is_left(captured &result, bool &within_limit);
  // What the child is doing, as /proc shows it, for a failure's message.
  [[nodiscard]] std::string doing() const;
  // Kills what is left of the child's process group, the child included,
  // and collects the child, within the wait limit; the handle then has no
  // child.
  void collect(int &status, rusage &usage);
  // collect(), where there is a child: for a handle that goes, or takes
  // another child.
  void collect_held_child();
};

// Whether `fd` has something to read (or its end) within the patience.
bool wait_until_readable(int fd);

// Whether the process `pid`, which need not be this process's child (one of
// its own children, say), is gone or has ended within the patience; it is
// only looked at, through a pidfd of its own.
bool wait_until_gone(pid_t pid);

// Starts `body` in a forked child set up as `setup` says; the child exits
// with body's result.
child_process start_in_child(const std::function<int()> &body, const child_setup &setup = {});

// Runs `body` in a forked child whose standard output goes to `out` and
// whose error is captured, and finishes it.
captured run_in_child(const std::function<int()> &body, output_target out = {});

// Starts the executable at `path` (searched on PATH when it has no slash)
// with `arguments`, set up as `setup` says. The child leads a process group
// of its own from the moment it is returned, is killed should the test die,
// and runs within the memory and file-size limits of a test child, without
// core dumps. A program of another architecture runs through the emulator
// whose command the environment variable KAV_PROGRAM_EMULATOR gives (such as
// "qemu-aarch64 -L /usr/aarch64-linux-gnu"), its preload library handed to
// the emulated program alone. A failed fork fails the test and returns a
// handle without a child.
child_process start_program(const std::string &path, const std::vector<std::string> &arguments = {},
                            const child_setup &setup = {});

// The emulator's command for the executable at `path`, from
// KAV_PROGRAM_EMULATOR, where that is set and `path` is a program of another
// architecture than the test's (an ELF file of another machine); otherwise
// none. Words are separated by blanks.
std::vector<std::string> emulator_for(const std::string &path);

// Starts the program at `path` as start_program does and waits until its
// SIGINT handler is installed: armed() says whether that happened before it
// ended. An emulator catches every fatal signal itself from its start, so an
// emulated program's handler cannot be seen: it counts as armed once it has
// first waited in a tick or on its output, which the driver does only after
// installing the handler.
child_process start_armed(const std::string &path, const child_setup &setup = {});

// Whether this kernel gives pidfds (Linux 5.3 and later), on which every
// wait of the harness sleeps.
bool kernel_has_pidfd();

}  // namespace kav_test
