#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

namespace kav_test {
namespace {

// What a test child may use: enough address space for gdb, far less than the
// machine has, so that a wrong program that allocates without end fails its
// test instead of taking the machine's memory; and files (the capture files
// included, which live in memory) of the output limit at most. The
// sanitizers reserve terabytes of address space up front, so their builds
// keep the file-size limit only.
constexpr rlim_t child_address_space = rlim_t{2} << 30;
constexpr rlim_t child_file_size = output_limit;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_limited = false;
#else
constexpr bool address_space_limited = true;
#endif
#else
constexpr bool address_space_limited = true;
#endif

// How a kind of output target is made, held up and read: the one place that
// tells the kinds apart.
struct target_traits {
  enum class made { capture_file, pipe, terminal, socket };
  enum class hold { none, suspend_terminal, fill_pipe, fill_socket };
  made how = made::capture_file;
  hold held = hold::none;
  // In the program: SIGPIPE ignored (an ignored signal stays ignored across
  // exec), standard output on /dev/full, or closed; for a pipe, its read end
  // closed before the program starts, or a pipe of one page.
  bool ignores_sigpipe = false;
  bool full_device = false;
  bool closed = false;
  bool reader_gone = false;
  bool one_page = false;
};

target_traits traits_of(output_target target) {
  using made = target_traits::made;
  using hold = target_traits::hold;
  switch (target) {
    case output_target::captured:
      return {};
    case output_target::full_device:
      return {.full_device = true};
    case output_target::closed:
      return {.closed = true};
    case output_target::pipe:
      return {.how = made::pipe};
    case output_target::pipe_ignoring_sigpipe:
      return {.how = made::pipe, .ignores_sigpipe = true};
    case output_target::pipe_without_reader:
      return {.how = made::pipe, .reader_gone = true};
    case output_target::small_pipe:
      return {.how = made::pipe, .held = hold::fill_pipe, .one_page = true};
    case output_target::terminal:
      return {.how = made::terminal, .held = hold::suspend_terminal};
    case output_target::timed_socket:
      return {.how = made::socket, .held = hold::fill_socket};
  }
  return {};
}

// In a new child, before it runs anything: a failed call is told on its
// standard error, and the child exits with 127, as a failed exec does.
void child_check(bool ok, const char *call) {
  if (!ok) {
    const char *reason = std::strerror(errno);
    for (const char *part : {"kav test child: ", call, ": ", reason, "\n"}) {
      if (write(STDERR_FILENO, part, std::strlen(part)) < 0) {
        break;
      }
    }
    _exit(127);
  }
}

// In a new child: leads a process group of its own, which its children join,
// ends with the test process that made it, and stays within the limits of a
// test child, without core dumps.
void bound_child(pid_t parent) {
  child_check(setpgid(0, 0) == 0, "setpgid");
  child_check(prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL) == 0, "prctl");
  if (getppid() != parent) {
    _exit(127);
  }
  const rlimit no_core = {0, 0};
  child_check(setrlimit(RLIMIT_CORE, &no_core) == 0, "setrlimit");
  const rlimit file_size = {child_file_size, child_file_size};
  child_check(setrlimit(RLIMIT_FSIZE, &file_size) == 0, "setrlimit");
  if (address_space_limited) {
    const rlimit address_space = {child_address_space, child_address_space};
    child_check(setrlimit(RLIMIT_AS, &address_space) == 0, "setrlimit");
  }
}

int new_capture_file(const char *name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  succeeded(fd >= 0, "memfd_create");
  return fd;
}

// Whether `fd` is a capture file, read once the child has ended, rather than
// a pipe, terminal or socket, read while it runs.
bool is_capture_file(int fd) {
  struct stat about = {};
  return fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
}

// A capture file's whole content, up to the output limit; closes it.
std::string read_capture_file(int fd) {
  if (fd < 0) {
    return "";
  }
  std::string text = contents_of(fd);
  // A memory file: its close has nothing left to report.
  close(fd);
  return text;
}

// In a new child: points standard output at the target, whose end for the
// program is `out_fd`, and error at err_fd; standard input is /dev/null,
// so that no child waits on the test's own input or terminal. Both sources
// are moved above 2 first, so that no dup2 here overwrites one before it is
// used, and each dup2 makes a descriptor that stays open across exec.
void redirect(const target_traits &traits, int out_fd, int err_fd) {
  out_fd = above_standard_streams(out_fd, false);
  err_fd = above_standard_streams(err_fd, false);
  child_check(err_fd >= 0 && (out_fd >= 0 || traits.full_device || traits.closed), "fcntl F_DUPFD_CLOEXEC");
  const int nothing = open("/dev/null", O_RDONLY);
  child_check(nothing >= 0, "open /dev/null");
  child_check(dup2(nothing, STDIN_FILENO) == STDIN_FILENO, "dup2");
  if (nothing != STDIN_FILENO) {
    close(nothing);
  }
  if (traits.ignores_sigpipe) {
    child_check(signal(SIGPIPE, SIG_IGN) != SIG_ERR, "signal");
  }
  if (traits.full_device) {
    const int full = open("/dev/full", O_WRONLY);
    child_check(full >= 0, "open /dev/full");
    child_check(dup2(full, STDOUT_FILENO) == STDOUT_FILENO, "dup2");
    if (full != STDOUT_FILENO) {
      close(full);
    }
  } else if (traits.closed) {
    close(STDOUT_FILENO);
  } else {
    child_check(dup2(out_fd, STDOUT_FILENO) == STDOUT_FILENO, "dup2");
  }
  child_check(dup2(err_fd, STDERR_FILENO) == STDERR_FILENO, "dup2");
}

// In a new child that will exec a program: every signal's disposition the
// default one and an empty signal mask, whatever the test process inherited
// (a shell's background job starts with SIGINT and SIGQUIT ignored), and
// every descriptor above 2 closed at exec but those `kept` (-1 for none): no
// program sees ctest's log or a descriptor of another test.
void start_from_a_known_state(std::initializer_list<int> kept) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) {
      continue;
    }
    // The C library keeps some real-time signals for itself: those refuse.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    child_check(sigaction(signal_number, &action, nullptr) == 0 || errno == EINVAL, "sigaction");
  }
  sigset_t nothing;
  sigemptyset(&nothing);
  child_check(sigprocmask(SIG_SETMASK, &nothing, nullptr) == 0, "sigprocmask");
  child_check(close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0, "close_range");
  for (const int fd : kept) {
    child_check(fd < 0 || fcntl(fd, F_SETFD, 0) == 0, "fcntl F_SETFD");
  }
}

// A pipe {read end, write end}, both close-on-exec, of one page when
// `one_page`; {-1, -1} after a failed call.
std::pair<int, int> open_pipe(bool one_page) {
  int ends[2] = {-1, -1};
  if (!succeeded(pipe2(ends, O_CLOEXEC) == 0, "pipe2")) {
    return {-1, -1};
  }
  constexpr int page = 4096;
  if (one_page) {
    succeeded(fcntl(ends[1], F_SETPIPE_SZ, page) >= 0, "fcntl F_SETPIPE_SZ");
  }
  return {ends[0], ends[1]};
}

// A stream socket pair whose second end a program writes to, with a small
// send buffer and a send timeout long past the patience, so that only a
// signal ends a blocked send: {reader, program's end}.
std::pair<int, int> open_timed_socket() {
  int ends[2] = {-1, -1};
  if (!succeeded(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair")) {
    return {-1, -1};
  }
  constexpr int small_buffer = 4096;
  succeeded(setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small_buffer, sizeof small_buffer) == 0, "setsockopt");
  const timeval timeout = {.tv_sec = 20 * patience.count(), .tv_usec = 0};
  succeeded(setsockopt(ends[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0, "setsockopt");
  return {ends[0], ends[1]};
}

// The pseudo-terminal pair whose slave a program writes to: {master, slave}.
std::pair<int, int> open_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (!succeeded(master >= 0, "posix_openpt")) {
    return {-1, -1};
  }
  const char *name = nullptr;
  if (!succeeded(grantpt(master) == 0, "grantpt") || !succeeded(unlockpt(master) == 0, "unlockpt") ||
      !succeeded((name = ptsname(master)) != nullptr, "ptsname")) {
    close(master);
    return {-1, -1};
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (!succeeded(slave >= 0, "open pseudo-terminal")) {
    close(master);
    return {-1, -1};
  }
  return {master, slave};
}

// Writes '#' to `fd`, which must be non-blocking, until no byte fits, or
// sends it without waiting on a socket. Returns the bytes that went.
std::size_t fill(int fd, bool socket) {
  std::size_t sent = 0;
  char chunk[1024];
  std::fill(std::begin(chunk), std::end(chunk), '#');
  for (std::size_t size = sizeof chunk; size > 0; size /= 2) {
    for (ssize_t count; (count = socket ? send(fd, chunk, size, MSG_DONTWAIT) : write(fd, chunk, size)) > 0;) {
      sent += static_cast<std::size_t>(count);
    }
  }
  return sent;
}

// Fills the pipe whose write end is `write_end` until no byte fits, through a
// description of its own: O_NONBLOCK on the shared one would reach the
// program's writes too. Returns the bytes written.
std::size_t fill_pipe(int write_end) {
  const std::string own_end = "/proc/self/fd/" + std::to_string(write_end);
  const int filler = open(own_end.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (!succeeded(filler >= 0, "open /proc/self/fd")) {
    return 0;
  }
  const std::size_t written = fill(filler, false);
  close(filler);
  return written;
}

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  succeeded(flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0, "fcntl O_NONBLOCK");
}

// The environment of a program: this process's, with the library open at
// `preload_fd`, if any, in front. The loader takes LD_PRELOAD apart at
// blanks and colons, so it names the library by its descriptor, which the
// program inherits, and not by a path that may hold a blank.
std::vector<std::string> environment_for(int preload_fd, int given_fd) {
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LD_PRELOAD=", std::strlen("LD_PRELOAD=")) != 0 &&
        std::strncmp(*entry, "KAV_GIVEN_FD=", std::strlen("KAV_GIVEN_FD=")) != 0) {
      environment.emplace_back(*entry);
    }
  }
  if (preload_fd >= 0) {
    environment.push_back("LD_PRELOAD=/proc/self/fd/" + std::to_string(preload_fd));
  }
  if (given_fd >= 0) {
    environment.push_back("KAV_GIVEN_FD=" + std::to_string(given_fd));
  }
  return environment;
}

// execvpe takes the words as char *, and changes none of them.
std::vector<char *> as_words(const std::vector<std::string> &strings) {
  std::vector<char *> words(strings.size() + 1, nullptr);
  std::transform(strings.begin(), strings.end(), words.begin(),
                 [](const std::string &word) { return const_cast<char *>(word.c_str()); });
  return words;
}

// A descriptor that becomes readable when the child `pid` ends, or -1 where
// the kernel has none (before Linux 5.3, where the call fails with ENOSYS).
int end_notice(pid_t pid) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  succeeded(fd >= 0 || errno == ENOSYS, "pidfd_open");
  return fd;
}

// Whether the child `pid` has ended; it stays to be collected.
bool has_ended(pid_t pid) {
  siginfo_t info = {};
  return succeeded(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0, "waitid") &&
         info.si_pid == pid;
}

// Kills what is left of the process group that the child `leader` leads:
// the child, when it runs still, and whatever it started. The leader is not
// collected yet, so the group's number is still its own.
void end_group(pid_t leader) {
  // -1 would name every process of the user, and 0 the test's own group.
  if (leader <= 0) {
    ADD_FAILURE() << "end_group: no child to end (" << leader << ")";
    return;
  }
  succeeded(kill(-leader, SIGKILL) == 0 || errno == ESRCH, "kill");
}

// Collects the child `pid`, which has ended or been killed.
void collect(pid_t pid, captured &result) {
  pid_t got = -1;
  while ((got = wait4(pid, &result.status, 0, &result.usage)) < 0 && errno == EINTR) {
  }
  succeeded(got == pid, "wait4");
}

// A stream that finish() reads while the child runs.
struct stream {
  int fd = -1;
  std::string *text = nullptr;
};

// Reads what `from` has now; closes it at its end (a pseudo-terminal's master
// reports EIO there). False when it passed the output limit.
bool take(stream &from) {
  char chunk[4096];
  const ssize_t got = read(from.fd, chunk, sizeof chunk);
  if (got > 0) {
    from.text->append(chunk, static_cast<std::size_t>(got));
    return from.text->size() <= output_limit;
  }
  if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(std::exchange(from.fd, -1));
  }
  return true;
}

}  // namespace

int new_memory_file(const char *name) {
  const int fd = above_standard_streams(memfd_create(name, MFD_CLOEXEC), false);
  succeeded(fd >= 0, "memfd_create");
  return fd;
}

std::string contents_of(int fd) {
  std::string text;
  char chunk[4096];
  for (off_t at = 0; text.size() < output_limit;) {
    const ssize_t got = pread(fd, chunk, sizeof chunk, at);
    if (!succeeded(got >= 0, "pread") || got == 0) {
      return text;
    }
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

unsigned usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (!succeeded(sched_getaffinity(0, sizeof allowed, &allowed) == 0, "sched_getaffinity")) {
    return 1;
  }
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

// A descriptor opened while one of 0 to 2 was closed (a test started with
// `0<&-`) takes that number, which a child's standard streams would
// overwrite before it is used.
int above_standard_streams(int fd, bool across_exec) {
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = fcntl(fd, across_exec ? F_DUPFD : F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

bool succeeded(bool ok, const char *call) {
  if (!ok) {
    const int error = errno;
    ADD_FAILURE() << call << ": " << std::strerror(error);
  }
  return ok;
}

bool has_child(const running_program &program, const char *use) {
  if (program.pid <= 0) {
    ADD_FAILURE() << use << ": the handle has no child (never started, or already collected)";
    return false;
  }
  return true;
}

pid_t fork_test_child() {
  const pid_t parent = getpid();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    bound_child(parent);
  }
  succeeded(pid >= 0, "fork");
  return pid;
}

bool children_have_address_limit() {
  return address_space_limited;
}

std::string setting(const char *variable, const std::string &fallback) {
  const char *chosen = std::getenv(variable);
  return chosen != nullptr && *chosen != '\0' ? chosen : fallback;
}

std::string program_path(const std::string &name) {
  return setting("KAV_PROGRAM_DIR", KAV_BUILT_PROGRAM_DIR) + "/" + name;
}

int exit_code(const captured &child) {
  return child.ended && WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
}

int killing_signal(const captured &child) {
  return child.ended && WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0;
}

captured run_in_child(const std::function<int()> &body, output_target target) {
  running_program child;
  child.target = target;
  child.out_fd = new_capture_file("out");
  child.err_fd = new_capture_file("err");
  if (child.out_fd < 0 || child.err_fd < 0) {
    return {};
  }
  child.pid = fork_test_child();
  if (child.pid == 0) {
    redirect(traits_of(target), child.out_fd, child.err_fd);
    const int result = body();
    std::fflush(nullptr);
    _exit(result);
  }
  if (child.pid < 0) {
    return {};
  }
  return finish(child);
}

running_program start_program(const std::string &path, output_target target, const std::vector<std::string> &arguments,
                              const inherited_state &state) {
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv = as_words(words);
  // Open across exec, for the program's loader; closed here after the fork.
  const int preload_fd =
      state.preload.empty() ? -1 : above_standard_streams(open(state.preload.c_str(), O_RDONLY), true);
  if (!state.preload.empty() && !succeeded(preload_fd >= 0, ("open " + state.preload).c_str())) {
    return {};
  }
  const std::vector<std::string> environment = environment_for(preload_fd, state.given_fd);
  std::vector<char *> envp = as_words(environment);

  const target_traits traits = traits_of(target);
  running_program program;
  program.target = target;
  // The program's end of its output, where that is not out_fd itself.
  int program_end = -1;
  switch (traits.how) {
    case target_traits::made::pipe:
      std::tie(program.out_fd, program_end) = open_pipe(traits.one_page);
      if (traits.reader_gone) {
        close_output(program);
      }
      break;
    case target_traits::made::terminal:
      std::tie(program.out_fd, program_end) = open_terminal();
      break;
    case target_traits::made::socket:
      std::tie(program.out_fd, program_end) = open_timed_socket();
      break;
    case target_traits::made::capture_file:
      program.out_fd = new_capture_file("out");
      break;
  }
  // The program's end of its standard error: a capture file, or a held pipe.
  int error_end = -1;
  if (state.error_held_nonblocking) {
    std::tie(program.err_fd, error_end) = open_pipe(true);
    if (error_end >= 0) {
      set_nonblocking(error_end);
      program.err_filler = fill(error_end, false);
    }
  } else {
    program.err_fd = new_capture_file("err");
    error_end = program.err_fd;
  }
  const int output_end = program_end >= 0 ? program_end : program.out_fd;
  if (output_end < 0 || error_end < 0) {
    for (const int fd : {program_end, error_end, preload_fd}) {
      if (fd >= 0 && fd != program.err_fd) {
        close(fd);
      }
    }
    return program;
  }
  if (state.nonblocking_output) {
    set_nonblocking(output_end);
  }
  if (traits.held != target_traits::hold::none) {
    program.hold_fd = program_end;
    if (state.output_held_at_start) {
      hold_output(program);
    }
  }

  program.pid = fork_test_child();
  if (program.pid == 0) {
    start_from_a_known_state({preload_fd, state.given_fd});
    redirect(traits, output_end, error_end);
    if (state.sigint_blocked) {
      sigset_t interrupt;
      sigemptyset(&interrupt);
      sigaddset(&interrupt, SIGINT);
      child_check(sigprocmask(SIG_BLOCK, &interrupt, nullptr) == 0, "sigprocmask");
      if (state.sigint_pending) {
        child_check(raise(SIGINT) == 0, "raise");
      }
    }
    execvpe(path.c_str(), argv.data(), envp.data());
    child_check(false, "execvpe");
  }
  if (program.hold_fd < 0 && program_end >= 0) {
    close(program_end);
  }
  if (preload_fd >= 0) {
    close(preload_fd);
  }
  if (error_end != program.err_fd) {
    close(error_end);
  }
  return program;
}

running_program start_armed(const std::string &path, output_target target, const inherited_state &state) {
  running_program program = start_program(path, target, {}, state);
  program.armed = program.pid > 0 && wait_until_caught(program, SIGINT);
  return program;
}

void close_output(running_program &program) {
  if (program.out_fd >= 0) {
    close(std::exchange(program.out_fd, -1));
  }
}

void hold_output(running_program &program) {
  switch (traits_of(program.target).held) {
    case target_traits::hold::suspend_terminal:
      succeeded(tcflow(program.hold_fd, TCOOFF) == 0, "tcflow TCOOFF");
      break;
    case target_traits::hold::fill_pipe:
      program.filler = fill_pipe(program.hold_fd);
      break;
    case target_traits::hold::fill_socket:
      program.filler = fill(program.hold_fd, true);
      break;
    case target_traits::hold::none:
      ADD_FAILURE() << "hold_output: this output cannot be held up";
      break;
  }
}

void release_output(running_program &program) {
  if (program.hold_fd < 0) {
    return;
  }
  if (traits_of(program.target).held == target_traits::hold::suspend_terminal) {
    succeeded(tcflow(program.hold_fd, TCOON) == 0, "tcflow TCOON");
  }
  close(std::exchange(program.hold_fd, -1));
}

std::string read_output(running_program &program, std::size_t size) {
  std::string text;
  if (!has_child(program, "read_output")) {
    return text;
  }
  const auto deadline = std::chrono::steady_clock::now() + program.wait_limit;
  while (text.size() < size && program.out_fd >= 0 && !program.out_of_patience) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      program.out_of_patience = true;
      break;
    }
    pollfd look = {.fd = program.out_fd, .events = POLLIN, .revents = 0};
    const int ready = poll(&look, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      succeeded(false, "poll");
      break;
    }
    if (ready <= 0) {
      continue;
    }
    std::string chunk(size - text.size(), '\0');
    const ssize_t got = read(program.out_fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // The end of the output; a pseudo-terminal's master reports EIO there.
    if (got <= 0) {
      break;
    }
    text.append(chunk, 0, static_cast<std::size_t>(got));
  }
  if (text.size() < size) {
    ADD_FAILURE() << "read_output: " << text.size() << " of " << size << " bytes came"
                  << (program.out_of_patience ? ", and the patience ran out" : ", and then the output ended") << ": "
                  << text;
  }
  return text;
}

void send_signal(const running_program &program, int signal_number) {
  if (has_child(program, "send_signal")) {
    succeeded(kill(program.pid, signal_number) == 0, "kill");
  }
}

captured finish(running_program &program) {
  captured result;
  if (!has_child(program, "finish")) {
    return result;
  }
  // The test's end of a held output would keep a program blocked on it, and
  // a pipe or terminal from ever reaching its end.
  release_output(program);
  stream streams[] = {{-1, &result.out}, {-1, &result.err}};
  for (auto [fd, s] : {std::pair{&program.out_fd, &streams[0]}, std::pair{&program.err_fd, &streams[1]}}) {
    if (*fd >= 0 && !is_capture_file(*fd)) {
      s->fd = std::exchange(*fd, -1);
    }
  }
  const int ended_fd = end_notice(program.pid);
  const auto deadline = std::chrono::steady_clock::now() + program.wait_limit;
  bool within_limit = true;
  bool in_time = true;
  for (;;) {
    pollfd looks[3] = {};
    nfds_t count = 0;
    for (const stream &s : streams) {
      if (s.fd >= 0) {
        looks[count++] = {.fd = s.fd, .events = POLLIN, .revents = 0};
      }
    }
    // Once the child has ended, its end notice stays readable: only the
    // streams are waited on then, for their last bytes and their end.
    const bool ended = has_ended(program.pid);
    if (count == 0 && ended) {
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!within_limit) {
      break;
    }
    if (left.count() <= 0 || program.out_of_patience) {
      in_time = false;
      break;
    }
    if (ended_fd >= 0 && !ended) {
      looks[count++] = {.fd = ended_fd, .events = POLLIN, .revents = 0};
    }
    // Without an end notice, a look every millisecond.
    const int timeout_ms = ended_fd >= 0 || ended ? static_cast<int>(left.count()) : 1;
    if (poll(looks, count, timeout_ms) < 0 && errno != EINTR) {
      succeeded(false, "poll");
      in_time = false;
      break;
    }
    for (stream &s : streams) {
      for (const pollfd &look : looks) {
        if (s.fd >= 0 && look.fd == s.fd && look.revents != 0) {
          within_limit = take(s) && within_limit;
        }
      }
    }
  }
  const bool on_its_own = within_limit && in_time;
  end_group(program.pid);
  collect(program.pid, result);
  program.pid = -1;
  result.ended = on_its_own;
  for (stream &s : streams) {
    // What a killed child had written, up to the limit.
    for (pollfd look = {.fd = s.fd, .events = POLLIN, .revents = 0}; s.fd >= 0 && within_limit && poll(&look, 1, 0) > 0;
         look.fd = s.fd) {
      within_limit = take(s);
    }
    if (s.fd >= 0) {
      close(s.fd);
    }
  }
  if (ended_fd >= 0) {
    close(ended_fd);
  }
  result.out += read_capture_file(std::exchange(program.out_fd, -1));
  result.err += read_capture_file(std::exchange(program.err_fd, -1));
  if (!within_limit) {
    ADD_FAILURE() << "the child wrote more than " << output_limit << " bytes and was killed";
  } else if (!in_time) {
    program.out_of_patience = true;
    ADD_FAILURE() << "the child, or its output, had not ended after a wait of " << program.wait_limit.count()
                  << " ms, and the child was killed; it had written:\n"
                  << result.out << "\nand on standard error:\n"
                  << result.err;
  }
  return result;
}

running_program::running_program(running_program &&other) noexcept
    : target(other.target),
      pid(std::exchange(other.pid, -1)),
      out_fd(std::exchange(other.out_fd, -1)),
      err_fd(std::exchange(other.err_fd, -1)),
      armed(other.armed),
      wait_limit(other.wait_limit),
      out_of_patience(other.out_of_patience),
      hold_fd(std::exchange(other.hold_fd, -1)),
      filler(other.filler),
      err_filler(other.err_filler) {}

running_program::~running_program() {
  // A pid still set is this test's own child, not yet collected.
  if (pid > 0) {
    end_group(pid);
    succeeded(waitpid(pid, nullptr, 0) == pid, "waitpid");
  }
  for (const int fd : {out_fd, err_fd, hold_fd}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

}  // namespace kav_test
