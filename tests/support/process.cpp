#include "tests/support/process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

namespace kav_test {
namespace {

constexpr auto patience = std::chrono::seconds(30);

int new_capture_file(const char *name) {
  return memfd_create(name, MFD_CLOEXEC);
}

std::string read_all(int fd) {
  std::string text;
  if (fd < 0) {
    return text;
  }
  char chunk[4096];
  lseek(fd, 0, SEEK_SET);  // fails harmlessly on a pipe
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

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

// In a new child: points standard output at the target, whose end for the
// program is `out_fd`, and error at err_fd.
void redirect(const target_traits &traits, int out_fd, int err_fd) {
  if (traits.ignores_sigpipe) {
    signal(SIGPIPE, SIG_IGN);
  }
  if (traits.full_device) {
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, STDOUT_FILENO);
    close(full);
  } else if (traits.closed) {
    close(STDOUT_FILENO);
  } else {
    dup2(out_fd, STDOUT_FILENO);
  }
  dup2(err_fd, STDERR_FILENO);
}

// A stream socket pair whose first end a program writes to, with a small send
// buffer and a send timeout: {reader, program's end}.
std::pair<int, int> open_timed_socket() {
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    std::perror("socketpair");
    std::abort();
  }
  constexpr int small_buffer = 4096;
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small_buffer, sizeof small_buffer);
  const timeval timeout = {.tv_sec = 600, .tv_usec = 0};
  setsockopt(ends[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return {ends[0], ends[1]};
}

// Fills the socket whose sending end is `sending_end` until no byte fits,
// without touching its description's flags. Returns the bytes sent.
std::size_t fill_socket(int sending_end) {
  std::size_t sent = 0;
  char chunk[1024];
  std::fill(std::begin(chunk), std::end(chunk), '#');
  for (std::size_t size = sizeof chunk; size > 0; size /= 2) {
    for (ssize_t count; (count = send(sending_end, chunk, size, MSG_DONTWAIT)) > 0;) {
      sent += static_cast<std::size_t>(count);
    }
  }
  return sent;
}

// The pseudo-terminal pair whose slave a program writes to: {master, slave}.
std::pair<int, int> open_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  grantpt(master);
  unlockpt(master);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return {master, slave};
}

// Fills the pipe whose write end is `write_end` until no byte fits, through a
// description of its own: O_NONBLOCK on the shared one would reach the
// program's writes too. Returns the bytes written.
std::size_t fill_pipe(int write_end) {
  const std::string own_end = "/proc/self/fd/" + std::to_string(write_end);
  const int filler = open(own_end.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  std::size_t written = 0;
  while (write(filler, "#", 1) == 1) {
    ++written;
  }
  close(filler);
  return written;
}

// One field of /proc/<pid>/status, or "" once the process is gone or a zombie.
std::string status_field(pid_t pid, const std::string &field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  std::string value;
  while (std::getline(status, line)) {
    if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) {
      return "";
    }
    if (line.rfind(field + ":", 0) == 0) {
      value = line.substr(field.size() + 1);
    }
  }
  return value;
}

// Whether a signal mask of /proc/<pid>/status (hexadecimal) holds
// `signal_number`; false for an empty field.
bool in_mask(const std::string &mask, int signal_number) {
  const unsigned long long bit = 1ULL << (signal_number - 1);
  return (std::strtoull(mask.c_str(), nullptr, 16) & bit) != 0;
}

// Polls `ready` until it holds, the process is gone, or patience runs out.
template <typename Ready>
bool poll(pid_t pid, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (status_field(pid, "State").empty()) {
      return false;
    }
    if (ready()) {
      return true;
    }
    sched_yield();
  }
  return false;
}

}  // namespace

std::string program_path(const std::string &name) {
  const char *chosen = std::getenv("KAV_PROGRAM_DIR");
  const std::string directory = chosen != nullptr && *chosen != '\0' ? chosen : KAV_BUILT_PROGRAM_DIR;
  return directory + "/" + name;
}

int exit_code(const captured &child) {
  return WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
}

int killing_signal(const captured &child) {
  return WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0;
}

captured run_in_child(const std::function<int()> &body, child_output target) {
  static constexpr output_target as_target[] = {output_target::captured, output_target::full_device,
                                                output_target::closed};
  running_program child;
  child.target = as_target[static_cast<int>(target)];
  child.out_fd = new_capture_file("out");
  child.err_fd = new_capture_file("err");
  std::fflush(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    redirect(traits_of(child.target), child.out_fd, child.err_fd);
    const int result = body();
    std::fflush(nullptr);
    _exit(result);
  }
  return finish(child);
}

running_program start_program(const std::string &path, output_target target, const std::vector<std::string> &arguments,
                              const inherited_state &state) {
  // execvp takes the words as char *, and changes none of them.
  std::vector<char *> argv(arguments.size() + 2, nullptr);
  argv[0] = const_cast<char *>(path.c_str());
  std::transform(arguments.begin(), arguments.end(), argv.begin() + 1,
                 [](const std::string &argument) { return const_cast<char *>(argument.c_str()); });
  const target_traits traits = traits_of(target);
  running_program program;
  program.target = target;
  // The program's end of its output, where that is not out_fd itself.
  int program_end = -1;
  switch (traits.how) {
    case target_traits::made::pipe: {
      int pipe_ends[2] = {-1, -1};
      if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
      }
      program.out_fd = pipe_ends[0];
      program_end = pipe_ends[1];
      if (traits.reader_gone) {
        close_output(program);
      }
      if (traits.one_page) {
        constexpr int one_page = 4096;
        fcntl(program_end, F_SETPIPE_SZ, one_page);
      }
      break;
    }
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
  program.err_fd = new_capture_file("err");
  const int output_end = program_end >= 0 ? program_end : program.out_fd;
  if (state.nonblocking_output) {
    fcntl(output_end, F_SETFL, fcntl(output_end, F_GETFL) | O_NONBLOCK);
  }
  std::fflush(nullptr);
  program.pid = fork();
  if (program.pid == 0) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    redirect(traits, output_end, program.err_fd);
    if (state.sigint_blocked) {
      sigset_t interrupt;
      sigemptyset(&interrupt);
      sigaddset(&interrupt, SIGINT);
      sigprocmask(SIG_BLOCK, &interrupt, nullptr);
      if (state.sigint_pending) {
        raise(SIGINT);
      }
    }
    execvp(path.c_str(), argv.data());
    _exit(127);
  }
  if (traits.held != target_traits::hold::none) {
    program.hold_fd = program_end;
  } else if (program_end >= 0) {
    close(program_end);
  }
  return program;
}

running_program start_armed(const std::string &path, output_target target, const inherited_state &state) {
  running_program program = start_program(path, target, {}, state);
  program.armed = wait_until_caught(program, SIGINT);
  return program;
}

void close_output(running_program &program) {
  close(program.out_fd);
  program.out_fd = -1;
}

bool wait_until_caught(const running_program &program, int signal_number) {
  return poll(program.pid, [&] { return in_mask(status_field(program.pid, "SigCgt"), signal_number); });
}

bool wait_until_blocked(const running_program &program, long count) {
  const std::string start = status_field(program.pid, "voluntary_ctxt_switches");
  if (start.empty()) {
    return false;
  }
  const long target = std::stol(start) + count;
  return poll(program.pid, [&] {
    const std::string switches = status_field(program.pid, "voluntary_ctxt_switches");
    return !switches.empty() && std::stol(switches) >= target;
  });
}

void hold_output(running_program &program) {
  switch (traits_of(program.target).held) {
    case target_traits::hold::suspend_terminal:
      tcflow(program.hold_fd, TCOOFF);
      break;
    case target_traits::hold::fill_pipe:
      program.filler = fill_pipe(program.hold_fd);
      break;
    case target_traits::hold::fill_socket:
      program.filler = fill_socket(program.hold_fd);
      break;
    case target_traits::hold::none:
      std::fprintf(stderr, "hold_output: this output cannot be held up\n");
      std::abort();
  }
}

void release_output(running_program &program) {
  if (traits_of(program.target).held == target_traits::hold::suspend_terminal) {
    tcflow(program.hold_fd, TCOON);
  }
  close(program.hold_fd);
  program.hold_fd = -1;
}

bool wait_until_writing(const running_program &program) {
  // The system calls a program waits on its output in, in the numbering of
  // an x86-64 program and of a 32-bit x86 one: write, poll and ppoll.
  static const std::set<std::string> waits_on_output = {
      std::to_string(SYS_write), std::to_string(SYS_poll), std::to_string(SYS_ppoll), "4", "168", "309",
  };
  return poll(program.pid, [&] {
    // The number of the system call that the program is blocked in, or
    // "running".
    std::ifstream call("/proc/" + std::to_string(program.pid) + "/syscall");
    std::string number;
    return call >> number && waits_on_output.count(number) == 1;
  });
}

bool wait_until_stopped(const running_program &program) {
  return poll(program.pid, [&] { return status_field(program.pid, "State").find('T') != std::string::npos; });
}

bool wait_until_ended(const running_program &program) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == program.pid) {
      return true;
    }
    sched_yield();
  }
  return false;
}

bool wait_until_delivered(const running_program &program, int signal_number) {
  return poll(program.pid, [&] {
    const std::string shared = status_field(program.pid, "ShdPnd");
    const std::string own = status_field(program.pid, "SigPnd");
    return !shared.empty() && !own.empty() && !in_mask(shared, signal_number) && !in_mask(own, signal_number);
  });
}

void send_signal(const running_program &program, int signal_number) {
  kill(program.pid, signal_number);
}

captured finish(running_program &program) {
  captured result;
  // A pipe, terminal or socket is read to its end first, or a program
  // blocked on it would never end; a capture file is read once the program
  // has.
  const bool stream = traits_of(program.target).how != target_traits::made::capture_file;
  if (stream) {
    result.out = read_all(std::exchange(program.out_fd, -1));
  }
  wait4(program.pid, &result.status, 0, &result.usage);
  program.pid = -1;
  if (!stream) {
    result.out = read_all(std::exchange(program.out_fd, -1));
  }
  result.err = read_all(std::exchange(program.err_fd, -1));
  return result;
}

running_program::running_program(running_program &&other) noexcept
    : target(other.target),
      pid(std::exchange(other.pid, -1)),
      out_fd(std::exchange(other.out_fd, -1)),
      err_fd(std::exchange(other.err_fd, -1)),
      armed(other.armed),
      hold_fd(std::exchange(other.hold_fd, -1)),
      filler(other.filler) {}

running_program::~running_program() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (const int fd : {out_fd, err_fd, hold_fd}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

}  // namespace kav_test
