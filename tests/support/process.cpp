#include "tests/support/process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

// In a new child: points standard output at `target` and error at err_fd.
void redirect(output_target target, int out_fd, int err_fd) {
  switch (target) {
    case output_target::captured:
    case output_target::pipe:
    case output_target::pipe_without_reader:
      dup2(out_fd, STDOUT_FILENO);
      break;
    case output_target::full_device: {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, STDOUT_FILENO);
      close(full);
      break;
    }
    case output_target::closed:
      close(STDOUT_FILENO);
      break;
  }
  dup2(err_fd, STDERR_FILENO);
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

// Polls `ready` until it holds, the process is gone, or patience runs out.
template <typename Ready>
bool poll(pid_t pid, const std::string &field, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string value = status_field(pid, field);
    if (value.empty()) {
      return false;
    }
    if (ready(value)) {
      return true;
    }
    sched_yield();
  }
  return false;
}

}  // namespace

int exit_code(const captured &child) {
  return WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
}

int killing_signal(const captured &child) {
  return WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0;
}

captured run_in_child(const std::function<int()> &body, output_target target) {
  running_program child;
  child.out_fd = new_capture_file("out");
  child.err_fd = new_capture_file("err");
  std::fflush(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    redirect(target, child.out_fd, child.err_fd);
    const int result = body();
    std::fflush(nullptr);
    _exit(result);
  }
  return finish(child);
}

running_program start_program(const std::string &path, output_target target,
                              const std::vector<std::string> &arguments) {
  // execvp takes the words as char *, and changes none of them.
  std::vector<char *> argv(arguments.size() + 2, nullptr);
  argv[0] = const_cast<char *>(path.c_str());
  std::transform(arguments.begin(), arguments.end(), argv.begin() + 1,
                 [](const std::string &argument) { return const_cast<char *>(argument.c_str()); });
  running_program program;
  int pipe_ends[2] = {-1, -1};
  const bool piped = target == output_target::pipe || target == output_target::pipe_without_reader;
  if (piped) {
    pipe2(pipe_ends, O_CLOEXEC);
    program.out_fd = pipe_ends[0];
    if (target == output_target::pipe_without_reader) {
      close_output(program);
    }
  } else {
    program.out_fd = new_capture_file("out");
  }
  program.err_fd = new_capture_file("err");
  std::fflush(nullptr);
  program.pid = fork();
  if (program.pid == 0) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    redirect(target, piped ? pipe_ends[1] : program.out_fd, program.err_fd);
    execvp(path.c_str(), argv.data());
    _exit(127);
  }
  if (pipe_ends[1] >= 0) {
    close(pipe_ends[1]);
  }
  return program;
}

running_program start_armed(const std::string &path, output_target target) {
  running_program program = start_program(path, target);
  program.armed = wait_until_caught(program, SIGINT);
  return program;
}

void close_output(running_program &program) {
  close(program.out_fd);
  program.out_fd = -1;
}

bool wait_until_caught(const running_program &program, int signal_number) {
  const unsigned long long bit = 1ULL << (signal_number - 1);
  return poll(program.pid, "SigCgt",
              [bit](const std::string &mask) { return (std::strtoull(mask.c_str(), nullptr, 16) & bit) != 0; });
}

bool wait_until_blocked(const running_program &program, long count) {
  const std::string start = status_field(program.pid, "voluntary_ctxt_switches");
  if (start.empty()) {
    return false;
  }
  const long target = std::stol(start) + count;
  return poll(program.pid, "voluntary_ctxt_switches",
              [target](const std::string &switches) { return std::stol(switches) >= target; });
}

void send_signal(const running_program &program, int signal_number) {
  kill(program.pid, signal_number);
}

captured finish(running_program &program) {
  captured result;
  wait4(program.pid, &result.status, 0, &result.usage);
  result.out = read_all(program.out_fd);
  result.err = read_all(program.err_fd);
  program.pid = -1;
  return result;
}

}  // namespace kav_test
