// Running code and programs in child processes, with their output captured.
//
// Every child is the test's own and is owned by a `child` handle, the one
// place that signals it, kills it with its process group and collects it:
// nothing here signals or waits for a process that is not a live child of
// the caller, and a handle whose child is gone (never started, or already
// collected) refuses to signal or wait, failing the test instead. Every
// failed system call fails the test with the call's name and errno. Every
// wait sleeps between its looks and ends at a `deadline`.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kav_test {

// How long any one wait on a child lasts at most: for a state in /proc, for
// its output, or for its end. Generous for a loaded 2-core machine, where a
// program reaches each state within milliseconds; a wrong program that never
// gets there fails its test after this long instead of hanging it. Set by
// the build (KAV_PATIENCE_SECONDS), which gives each ctest test a timeout of
// a few patiences.
inline constexpr std::chrono::seconds patience{KAV_PATIENCE_SECONDS};

// Whether this suite runs under an emulator (qemu-user, for another
// architecture: the build's CMAKE_CROSSCOMPILING_EMULATOR). The emulator
// keeps an address-space limit to itself, cannot exec a program of the
// target (the kernel would need binfmt_misc for that), and installs a
// seccomp filter for the machine's own calls, not the target's.
#ifdef KAV_UNDER_EMULATOR
inline constexpr bool under_emulator = true;
#else
inline constexpr bool under_emulator = false;
#endif

// The most output that finish() takes from a child, on each of standard
// output and error; a child that writes more is killed and the test fails.
inline constexpr std::size_t output_limit = std::size_t{16} << 20;

// The address space that a test child may use: enough for gdb, far less than
// the machine has, so that a wrong program that allocates without end fails
// its test instead of taking the machine's memory.
inline constexpr rlim_t child_address_space = rlim_t{2} << 30;
// That of an emulated program (start_program): qemu-user reserves the
// whole 4 GiB address space of a 32-bit target at its start.
inline constexpr rlim_t emulated_address_space = rlim_t{8} << 30;

// Whether a system call succeeded (`ok`); if not, fails the test with the
// call's name and errno.
bool succeeded(bool ok, const char *call);

// The moment at which a wait ends.
class deadline {
 public:
  explicit deadline(std::chrono::milliseconds wait) : at_(std::chrono::steady_clock::now() + wait) {}
  [[nodiscard]] bool passed() const { return std::chrono::steady_clock::now() >= at_; }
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

// A child process of the test, from the fork that made it until it is
// collected. A handle that goes away with its child uncollected (a failed
// assertion returned early, say) kills the child's group and collects it.
class child {
 public:
  child() = default;
  // Forks a child that leads a process group of its own, is killed should
  // the process that forked it die, and runs within the memory and
  // file-size limits of a test child (with `address_space` of address space),
  // without core dumps; then runs `in_child` there, which must not return. A
  // failed fork fails the test and leaves the handle without a child.
  explicit child(const std::function<void()> &in_child, rlim_t address_space = child_address_space);
  child(child &&other) noexcept;
  // Ends and collects the child this handle held, if any, first.
  child &operator=(child &&other) noexcept;
  child(const child &) = delete;
  child &operator=(const child &) = delete;
  ~child();

  // The child's pid, for reading /proc; -1 when there is none.
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Whether there is a child to signal or wait for; if not, fails the test,
  // naming `use`.
  [[nodiscard]] bool has(const char *use) const;
  // Whether the child has ended; it stays to be collected.
  [[nodiscard]] bool has_ended() const;
  // A descriptor that becomes readable when the child ends, or -1 where the
  // kernel has none (before Linux 5.3).
  [[nodiscard]] int end_notice() const { return end_notice_.get(); }
  void signal(int signal_number) const;
  // Kills what is left of the child's process group, the child included,
  // collects the child and gives its status (as waitpid gives it) and usage;
  // the handle then has no child.
  void collect(int &status, rusage &usage);

  // The longest that the next wait on this child may last: `limit`, or
  // nothing once a wait on it ran out of patience: a child that kept one wait
  // waiting that long is taken as stuck, so later waits on it end at once.
  [[nodiscard]] deadline next_wait(std::chrono::milliseconds limit) const;
  // Called by a wait that ran out of patience.
  void give_up() const { stuck_ = true; }
  [[nodiscard]] bool given_up() const { return stuck_; }

 private:
  pid_t pid_ = -1;
  descriptor end_notice_;
  mutable bool stuck_ = false;
};

// Whether a test child's address space is limited; not in the sanitizers'
// builds, which reserve terabytes of it up front.
bool children_have_address_limit();

// Whether the executable at `path` is a program of the test's own
// architecture: an ELF file of the machine that this test executable is
// for. False also where it cannot be read as one.
bool of_this_architecture(const std::string &path);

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
// read while the child runs; /dev/full; or nowhere (closed).
enum class destination { capture_file, pipe, terminal, timed_socket, full_device, nowhere };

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
  // pipe), as hold_output does.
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
  // with its number in KAV_GIVEN_FD, or -1. A program starts with every
  // signal's disposition the default one and an empty signal mask (but for
  // the two above), and every other descriptor above 2 is closed in it.
  int given_fd = -1;
  // System calls that fail with `refusal` in a started program, as a
  // container's seccomp profile refuses them (tests/support/seccomp.hpp);
  // the filter is put in force right before the exec.
  std::vector<long> refused_calls{};  // NOLINT(readability-redundant-member-init)
  int refusal = 0;
  // With refused_calls: refused only where their first argument is this, or
  // -1 for any.
  int refused_first_argument = -1;
};

// The test's side of one of a child's outputs.
struct output_end {
  // How the test holds it up, if it can.
  enum class holding { cannot, suspend_terminal, fill_pipe, fill_socket };
  // Read once the child has ended (a capture file), or while it runs.
  bool read_at_end = true;
  holding how_held = holding::cannot;
  // What the test reads; none for /dev/full, nowhere, or a reader closed.
  descriptor read;
  // For a terminal or a socket: the program's end, which the test suspends
  // or fills to hold the output up, kept until release_output. (A pipe is
  // filled through a write end opened only for that.)
  descriptor hold;
  // The '#' bytes that hold_output put into a pipe or socket, and where they
  // are in what the test reads; finish() takes them out again.
  std::size_t filler_at = 0;
  std::size_t filler = 0;
};

// A child started by start_program or start_in_child, with its outputs.
// Going away before finish() kills the child and closes what it holds.
struct running_program {
  child process;
  output_end out;
  output_end err;
  bool armed = false;  // set by start_armed once the SIGINT handler was seen
  // Run through the emulator that KAV_PROGRAM_EMULATOR names, being a
  // program of another architecture (start_program).
  bool emulated = false;
  // How long one wait on this child lasts at most: the patience, shorter
  // only in the tests of this support itself.
  std::chrono::milliseconds wait_limit = patience;
};

// A new memory file above fd 2, close-on-exec, for a child to be given
// (child_setup::given_fd); -1, and a failed test, after a failed call.
int new_memory_file(const char *name);

// All that was written to the file `fd`, from its start, up to the output
// limit.
std::string contents_of(int fd);

// The number of cores this process may run on (its affinity mask, as
// taskset sets it), at least 1.
unsigned usable_cores();

// `fd` moved above standard error (fds 0 to 2), where a child's standard
// streams cannot overwrite it: itself when it is above 2 already, or else a
// close-on-exec copy, for which `fd` is closed; -1 after a failed call, or
// for -1.
int above_standard_streams(int fd);

// Starts `body` in a forked child set up as `setup` says; the child exits
// with body's result.
running_program start_in_child(const std::function<int()> &body, const child_setup &setup = {});

// Runs `body` in a forked child whose standard output goes to `out` and
// whose error is captured, and finishes it.
captured run_in_child(const std::function<int()> &body, output_target out = {});

// Starts the executable at `path` (searched on PATH when it has no slash)
// with `arguments`, set up as `setup` says. A program of another
// architecture runs through the emulator whose command the environment
// variable KAV_PROGRAM_EMULATOR gives (such as "qemu-aarch64 -L
// /usr/aarch64-linux-gnu"), its preload library handed to the emulated
// program alone.
running_program start_program(const std::string &path, const std::vector<std::string> &arguments = {},
                              const child_setup &setup = {});

// Starts the program at `path` as start_program does and waits until its SIGINT
// handler is installed; `armed` says whether that happened before it ended.
// An emulator catches every fatal signal itself from its start, so an
// emulated program's handler cannot be seen: it counts as armed once it has
// first waited in a tick or on its output, which the driver does only after
// installing the handler.
running_program start_armed(const std::string &path, const child_setup &setup = {});

// Whether the process `pid`, which need not be this process's child, is gone
// or dead within the patience; it is only looked at, in /proc.
bool wait_until_gone(pid_t pid);

// Waits until the program has a handler for `signal_number` (SigCgt in
// /proc/<pid>/status). False if it ended first or the patience ran out.
bool wait_until_caught(const running_program &program, int signal_number);

// Waits until the program waits in a sleep or on its output (write, poll),
// as /proc/<pid>/syscall shows it. False if it ended first or the patience
// ran out.
bool wait_until_waiting(const running_program &program);

// Waits until the program has blocked `count` more times than it had at the
// call (voluntary context switches): a ticking program blocks once per tick,
// in its wait. False if it ended first or the patience ran out.
bool wait_until_blocked(const running_program &program, long count);

// Holds the program's output up: suspends the terminal as Ctrl-S does, or
// fills the pipe or socket, so that its next write blocks until
// release_output.
void hold_output(running_program &program);

// Lets held output and a held standard error flow again: resumes the terminal
// as Ctrl-Q does, or lets finish() drain the pipe or socket.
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

// Reads `size` bytes of what the program writes to its output (a pipe,
// terminal or socket), in as many reads as they take, waiting at most the
// patience. Fewer when the output ends or the patience runs out first; the
// test then fails.
std::string read_output(const running_program &program, std::size_t size);

// Closes the read end of a program's output pipe.
void close_output(running_program &program);

// Releases what the test holds, then waits on the program and its outputs
// together until it has ended and they are read, within the patience and
// the output limit; past either, kills and collects it and fails the test
// with what it had written so far. The output is as the program wrote it:
// a held output's filler is taken out.
captured finish(running_program &program);

}  // namespace kav_test
