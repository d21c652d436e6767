#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/seccomp.hpp"

namespace kav_test {
namespace {

using detail::output_end;

// The address space of an emulated program (start_program): qemu-user
// reserves the whole 4 GiB address space of a 32-bit target at its start.
constexpr rlim_t emulated_address_space = rlim_t{8} << 30;

// `fd` moved above standard error (fds 0 to 2), where a child's standard
// streams cannot overwrite it: itself when it is above 2 already, or else a
// close-on-exec copy, for which `fd` is closed; -1 after a failed call, or
// for -1. A descriptor opened while one of 0 to 2 was closed (a test
// started with `0<&-`) takes that number.
int above_standard_streams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) {
    return fd;
  }
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  // The copy, or the failure, is what counts; the number is free again
  // either way.
  close(fd);
  return moved;
}

// What a test child may use: child_address_space, and files (the capture
// files included, which live in memory) of the output limit at most. The
// sanitizers reserve terabytes of address space up front, so their builds
// keep the file-size limit only.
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
// ends with the process that forked it, and stays within the limits of a
// test child, without core dumps. A parent that died before the
// parent-death signal was set sends none: the child sees its new parent and
// exits.
void bound_child(pid_t parent, rlim_t address_space_limit) {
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
    const rlimit address_space = {address_space_limit, address_space_limit};
    child_check(setrlimit(RLIMIT_AS, &address_space) == 0, "setrlimit");
  }
}

// In a new child: every descriptor above 2 closed at exec but `kept` (-1
// for none), so that no program sees ctest's log or a descriptor of another
// test.
void start_from_a_known_state(int kept) {
  child_check(close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0, "close_range");
  child_check(kept < 0 || fcntl(kept, F_SETFD, 0) == 0, "fcntl F_SETFD");
}

// The test process's signal state while it forks: every signal blocked, and
// every signal that it ignores (a shell's background job starts with SIGINT
// and SIGQUIT ignored) at its default action, so that a child never ignores
// one, not even for a moment; a signal sent to the child before it is set up
// waits, blocked, instead of being lost. A handler (the sanitizers') stays,
// for code run in the child; exec resets it for a program. The test
// process's own state comes back when this goes, and a signal sent to it
// meanwhile is handled then, or dropped where it was ignored.
class forking_signals {
 public:
  forking_signals() {
    sigset_t all;
    sigfillset(&all);
    succeeded(sigprocmask(SIG_SETMASK, &all, &mask_) == 0, "sigprocmask");
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      // The C library keeps some real-time signals for itself: those refuse.
      if (sigaction(signal_number, nullptr, &actions_[signal_number]) != 0) {
        succeeded(errno == EINVAL, "sigaction");
        continue;
      }
      const struct sigaction &action = actions_[signal_number];
      if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN) {
        struct sigaction by_default = action;
        by_default.sa_handler = SIG_DFL;
        changed_[signal_number] = succeeded(sigaction(signal_number, &by_default, nullptr) == 0, "sigaction");
      }
    }
  }
  forking_signals(const forking_signals &) = delete;
  forking_signals &operator=(const forking_signals &) = delete;
  // In the child: leaves the signals blocked and the ignored ones at their
  // default action.
  void keep() { kept_ = true; }
  ~forking_signals() {
    if (kept_) {
      return;
    }
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (changed_[signal_number]) {
        succeeded(sigaction(signal_number, &actions_[signal_number], nullptr) == 0, "sigaction");
      }
    }
    succeeded(sigprocmask(SIG_SETMASK, &mask_, nullptr) == 0, "sigprocmask");
  }

 private:
  sigset_t mask_ = {};
  struct sigaction actions_[NSIG] = {};
  bool changed_[NSIG] = {};
  bool kept_ = false;
};

// In a new child: `sources` (-1 for none, which leaves that stream closed)
// become its standard input, output and error. All are moved above 2
// first, so that no dup2 here overwrites one before it is used; each dup2
// makes a descriptor that stays open across exec.
void redirect(int input, int output, int error) {
  int sources[] = {input, output, error};
  for (int &fd : sources) {
    child_check(fd < 0 || (fd = above_standard_streams(fd)) >= 0, "fcntl F_DUPFD_CLOEXEC");
  }
  for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
    const int source = sources[target];
    if (source < 0) {
      close(target);  // nothing may be open there, which is as wanted
    } else {
      child_check(dup2(source, target) == target, "dup2");
    }
  }
}

// A pipe {read end, write end}, both close-on-exec, of one page when
// `one_page`.
std::pair<descriptor, descriptor> open_pipe(bool one_page) {
  int ends[2] = {-1, -1};
  if (!succeeded(pipe2(ends, O_CLOEXEC) == 0, "pipe2")) {
    return {};
  }
  std::pair<descriptor, descriptor> pipe{descriptor(ends[0]), descriptor(ends[1])};
  constexpr int page = 4096;
  if (one_page && !succeeded(fcntl(ends[1], F_SETPIPE_SZ, page) >= 0, "fcntl F_SETPIPE_SZ")) {
    return {};
  }
  return pipe;
}

// A stream socket pair whose second end a program writes to, with a small
// send buffer and a send timeout long past the patience, so that only a
// signal ends a blocked send: {reader, program's end}.
std::pair<descriptor, descriptor> open_timed_socket() {
  int ends[2] = {-1, -1};
  if (!succeeded(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair")) {
    return {};
  }
  std::pair<descriptor, descriptor> pair{descriptor(ends[0]), descriptor(ends[1])};
  constexpr int small_buffer = 4096;
  const timeval timeout = {.tv_sec = 20 * patience.count(), .tv_usec = 0};
  if (!succeeded(setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small_buffer, sizeof small_buffer) == 0, "setsockopt") ||
      !succeeded(setsockopt(ends[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0, "setsockopt")) {
    return {};
  }
  return pair;
}

// The pseudo-terminal pair whose slave a program writes to, without output
// processing (no "\n" made "\r\n"): {master, slave}.
std::pair<descriptor, descriptor> open_terminal() {
  descriptor master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  const char *name = nullptr;
  if (!succeeded(master.is_open(), "posix_openpt") || !succeeded(grantpt(master.get()) == 0, "grantpt") ||
      !succeeded(unlockpt(master.get()) == 0, "unlockpt") ||
      !succeeded((name = ptsname(master.get())) != nullptr, "ptsname")) {
    return {};
  }
  descriptor slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios settings = {};
  if (!succeeded(slave.is_open(), "open pseudo-terminal") ||
      !succeeded(tcgetattr(slave.get(), &settings) == 0, "tcgetattr")) {
    return {};
  }
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (!succeeded(tcsetattr(slave.get(), TCSANOW, &settings) == 0, "tcsetattr")) {
    return {};
  }
  return {std::move(master), std::move(slave)};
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

// Fills the pipe whose read end is `read_end` until no byte fits, through a
// write end of its own, opened as a FIFO's is: O_NONBLOCK on the program's
// description would reach its writes too, and a write end kept open would
// keep the pipe from its end. Returns the bytes written.
std::size_t fill_pipe(int read_end) {
  const std::string own_end = "/proc/self/fd/" + std::to_string(read_end);
  const descriptor filler(open(own_end.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  return succeeded(filler.is_open(), "open /proc/self/fd") ? fill(filler.get(), false) : 0;
}

void hold(output_end &end) {
  if (end.how_held == output_end::holding::suspend_terminal) {
    succeeded(tcflow(end.hold.get(), TCOOFF) == 0, "tcflow TCOOFF");
    return;
  }
  if (end.how_held == output_end::holding::cannot || !end.read.is_open()) {
    ADD_FAILURE() << "hold_output: this output cannot be held up";
    return;
  }
  // The filler goes behind what the program wrote before and the test has
  // not read yet.
  int unread = 0;
  if (succeeded(ioctl(end.read.get(), FIONREAD, &unread) == 0, "ioctl FIONREAD")) {
    end.filler_at = static_cast<std::size_t>(unread);
  }
  const bool socket = end.how_held == output_end::holding::fill_socket;
  end.filler = socket ? fill(end.hold.get(), true) : fill_pipe(end.read.get());
}

void release(output_end &end) {
  if (end.hold.is_open() && end.how_held == output_end::holding::suspend_terminal) {
    succeeded(tcflow(end.hold.get(), TCOON) == 0, "tcflow TCOON");
  }
  end.hold.reset();
}

// Takes a held output's filler out of what the test read, where the filler
// went in.
void remove_filler(const output_end &end, std::string &text) {
  if (end.filler == 0) {
    return;
  }
  if (text.compare(end.filler_at, end.filler, std::string(end.filler, '#')) != 0) {
    ADD_FAILURE() << "the filler of a held output, " << end.filler << " bytes at " << end.filler_at
                  << ", is not where it went in:\n"
                  << text;
    return;
  }
  text.erase(end.filler_at, end.filler);
}

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  succeeded(flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0, "fcntl O_NONBLOCK");
}

// An output as `target` describes it: the test's side, and the program's
// end, which the child gets as its stream (none for a closed one). The one place
// that tells the destinations apart. False after a failed call.
bool make_output(const output_target &target, output_end &end, descriptor &program_end) {
  using holding = output_end::holding;
  switch (target.to) {
    case destination::capture_file:
      end.read.reset(new_memory_file("output"));
      program_end.reset(dup(end.read.get()));
      succeeded(program_end.is_open(), "dup");
      break;
    case destination::pipe:
      std::tie(end.read, program_end) = open_pipe(target.one_page);
      end.read_at_end = false;
      end.how_held = holding::fill_pipe;
      if (target.reader_closed) {
        end.read.reset();
        return program_end.is_open();
      }
      break;
    case destination::terminal:
      std::tie(end.read, program_end) = open_terminal();
      end.read_at_end = false;
      end.how_held = holding::suspend_terminal;
      break;
    case destination::timed_socket:
      std::tie(end.read, program_end) = open_timed_socket();
      end.read_at_end = false;
      end.how_held = holding::fill_socket;
      break;
    case destination::full_device:
      program_end.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
      return succeeded(program_end.is_open(), "open /dev/full");
    case destination::closed:
      return true;
  }
  if (!end.read.is_open() || !program_end.is_open()) {
    return false;
  }
  if (target.nonblocking) {
    set_nonblocking(program_end.get());
  }
  // A terminal is suspended through the program's end, and a socket filled
  // through it.
  if (end.how_held == holding::suspend_terminal || end.how_held == holding::fill_socket) {
    end.hold.reset(dup(program_end.get()));
    if (!succeeded(end.hold.is_open(), "dup")) {
      return false;
    }
  }
  if (target.held_at_start) {
    hold(end);
  }
  return true;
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

// Reads once what `end` has now and appends it to `text`; closes it at its
// end (a pseudo-terminal's master reports EIO there). Whether bytes came.
bool read_once_into(output_end &end, std::string &text) {
  char chunk[4096];
  const ssize_t got = read(end.read.get(), chunk, sizeof chunk);
  if (got > 0) {
    text.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    end.read.reset();
  }
  return false;
}

// The write calls that the process `pid` made, as /proc/<pid>/io counts
// them, also for a child that has ended and is not yet collected; -1, and a
// failed test, where they cannot be read.
long write_calls_of(pid_t pid) {
  const descriptor io(open(("/proc/" + std::to_string(pid) + "/io").c_str(), O_RDONLY | O_CLOEXEC));
  if (!succeeded(io.is_open(), "open /proc/<pid>/io")) {
    return -1;
  }
  const std::string counts = contents_of(io.get());
  const std::string field = "syscw: ";
  const std::size_t at = counts.find(field);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << field << "in /proc/" << pid << "/io:\n" << counts;
    return -1;
  }
  return std::strtol(counts.c_str() + at + field.size(), nullptr, 10);
}

int open_pidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// The one wait of the harness, asleep in poll(2): until `done()` holds or
// `until` passes, polls `watched` for input and hands the index of each
// entry that has news (input, its end, an error) to `news`, which sets the
// entry's fd to -1 to watch it no more (poll skips a negative fd). `done` is
// asked before each poll; with `look_every`, a poll lasts at most that long,
// for a `done` that looks at what no descriptor tells. True when `done` held.
bool wait_for(const deadline &until, std::span<pollfd> watched, const std::function<void(std::size_t)> &news,
              const std::function<bool()> &done, std::chrono::milliseconds look_every = {}) {
  while (!done()) {
    int timeout_ms = until.poll_timeout();
    if (timeout_ms == 0) {
      return false;
    }
    if (look_every.count() > 0) {
      timeout_ms = std::min(timeout_ms, static_cast<int>(look_every.count()));
    }
    if (poll(watched.data(), watched.size(), timeout_ms) < 0) {
      if (!succeeded(errno == EINTR, "poll")) {
        return false;
      }
      continue;
    }
    for (std::size_t index = 0; index < watched.size(); ++index) {
      if (watched[index].fd >= 0 && watched[index].revents != 0) {
        news(index);
      }
    }
  }
  return true;
}

// Input on the one descriptor watched, which is then watched no more.
pollfd for_input(int fd) {
  return {.fd = fd, .events = POLLIN, .revents = 0};
}

}  // namespace

std::vector<std::string> emulator_for(const std::string &path) {
  const std::string command = setting("KAV_PROGRAM_EMULATOR", "");
  if (command.empty() || path.find('/') == std::string::npos || of_this_architecture(path)) {
    return {};
  }
  std::vector<std::string> words;
  std::istringstream split(command);
  for (std::string word; split >> word;) {
    words.push_back(word);
  }
  return words;
}

int deadline::poll_timeout() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void descriptor::reset(int fd) {
  // What the harness opens are files in memory, pipes, sockets and
  // terminals: their close has nothing to report.
  if (fd_ >= 0) {
    close(fd_);
  }
  fd_ = fd;
}

bool kernel_has_pidfd() {
  const descriptor own(open_pidfd(getpid()));
  return own.is_open();
}

bool wait_until_readable(int fd) {
  if (fd < 0) {
    return false;
  }
  pollfd watched[] = {for_input(fd)};
  return wait_for(
      deadline(patience), watched, [&](std::size_t) { watched[0].fd = -1; }, [&] { return watched[0].fd < 0; });
}

bool wait_until_gone(pid_t pid) {
  const descriptor watched(open_pidfd(pid));
  // ESRCH: it has ended and been collected already.
  if (!watched.is_open()) {
    return succeeded(errno == ESRCH, "pidfd_open");
  }
  return wait_until_readable(watched.get());
}

child_process child_process::spawn(const child_setup &setup, const std::function<int()> &body, rlim_t address_space) {
  child_process started;
  descriptor output;
  descriptor error;
  const descriptor input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!succeeded(input.is_open(), "open /dev/null") || !make_output(setup.out, started.out_, output) ||
      !make_output(setup.err, started.err_, error)) {
    return started;
  }
  const pid_t parent = getpid();
  std::fflush(nullptr);
  std::optional<forking_signals> signals(std::in_place);
  const pid_t forked = fork();
  if (forked == 0) {
    signals->keep();
    bound_child(parent, address_space);
    start_from_a_known_state(setup.given_fd);
    redirect(input.get(), output.get(), error.get());
    if (setup.sigpipe_ignored) {
      child_check(::signal(SIGPIPE, SIG_IGN) != SIG_ERR, "signal");
    }
    // The signal mask that it starts with, in place of the one that blocks
    // everything: empty, or with SIGINT blocked.
    sigset_t mask;
    sigemptyset(&mask);
    if (setup.sigint_blocked) {
      sigaddset(&mask, SIGINT);
    }
    child_check(sigprocmask(SIG_SETMASK, &mask, nullptr) == 0, "sigprocmask");
    if (setup.sigint_blocked && setup.sigint_pending) {
      child_check(raise(SIGINT) == 0, "raise");
    }
    const int result = body();
    std::fflush(nullptr);
    _exit(result);
  }
  signals.reset();
  if (!succeeded(forked > 0, "fork")) {
    return started;
  }
  // The child makes its group too, but may not have yet: a kill of the
  // group before then would miss it. EACCES: it has already exec'd, after
  // making the group; ESRCH: it has already ended.
  succeeded(setpgid(forked, forked) == 0 || errno == EACCES || errno == ESRCH, "setpgid");
  started.pid_.value = forked;
  started.pidfd_.reset(open_pidfd(forked));
  if (!succeeded(started.pidfd_.is_open(), "pidfd_open")) {
    // No wait can sleep on this child: it goes at once. It was just forked
    // and killed, so this wait ends with the kill.
    kill(forked, SIGKILL);
    int status = 0;
    while (waitpid(forked, &status, 0) < 0 && errno == EINTR) {
    }
    started.pid_.value = -1;
  }
  return started;
}

child_process &child_process::operator=(child_process &&other) noexcept {
  if (this != &other) {
    collect_held_child();
    child_state::operator=(std::move(other));
  }
  return *this;
}

void child_process::collect_held_child() {
  if (pid_.value > 0) {
    int status = 0;
    rusage usage = {};
    collect(status, usage);
  }
}

bool child_process::has_child(const char *use) const {
  if (pid_.value <= 0) {
    ADD_FAILURE() << use << ": the handle has no child (never started, or already collected)";
    return false;
  }
  return true;
}

deadline child_process::next_deadline() const {
  return deadline(stuck_ ? std::chrono::milliseconds(0) : wait_limit_);
}

child_process::outcome child_process::watch(const deadline &until, const std::function<bool()> &ready) {
  constexpr std::chrono::milliseconds between_looks{1};
  pollfd watched[] = {for_input(pidfd_.get())};
  bool seen = false;
  const bool answered = wait_for(
      until, watched, [&](std::size_t) { watched[0].fd = -1; },
      [&] {
        if (watched[0].fd < 0) {
          return true;
        }
        seen = ready && ready();
        return seen;
      },
      ready ? between_looks : std::chrono::milliseconds(0));
  if (!answered) {
    return outcome::out_of_time;
  }
  return seen ? outcome::ready : outcome::ended;
}

child_process::outcome child_process::wait_on(const char *use, const std::function<bool()> &ready) {
  if (!has_child(use)) {
    return outcome::no_child;
  }
  const outcome seen = watch(next_deadline(), ready);
  stuck_ = stuck_ || seen == outcome::out_of_time;
  return seen;
}

bool child_process::wait_until_ended() {
  return wait_on("wait_until_ended", {}) == outcome::ended;
}

void child_process::signal(int signal_number) {
  if (has_child("signal")) {
    succeeded(kill(pid_.value, signal_number) == 0, "kill");
  }
}

void child_process::collect(int &status, rusage &usage) {
  // The child is not collected yet, so its group's number is still its own;
  // the group holds whatever it started that still runs.
  succeeded(kill(-pid_.value, SIGKILL) == 0 || errno == ESRCH, "kill");
  // The child itself, should it have left its group.
  succeeded(kill(pid_.value, SIGKILL) == 0, "kill");
  // Even a killed child may not end (stuck in the kernel, or held by a
  // tracer): past the wait limit the test fails and the child is left
  // uncollected, rather than waited for without end. A stuck child gets the
  // whole limit here too, since a kill takes a moment.
  if (watch(deadline(wait_limit_), {}) != outcome::ended) {
    ADD_FAILURE() << "child " << pid_.value << " still ran " << wait_limit_.count() << " ms after SIGKILL, " << doing()
                  << ", and is left uncollected";
  } else {
    // It has ended, so its status is there to take.
    pid_t got = -1;
    while ((got = wait4(pid_.value, &status, WNOHANG, &usage)) < 0 && errno == EINTR) {
    }
    if (got == 0) {
      ADD_FAILURE() << "child " << pid_.value << " has ended, but wait4 gives no status";
    } else {
      succeeded(got == pid_.value, "wait4");
    }
  }
  pid_.value = -1;
  pidfd_.reset();
}

void child_process::close_output() {
  out_.read.reset();
}

void child_process::hold_output() {
  hold(out_);
}

void child_process::release_output() {
  release(out_);
  release(err_);
}

std::string child_process::read_output(std::size_t size) {
  std::string text;
  if (!has_child("read_output")) {
    return text;
  }
  pollfd watched[] = {for_input(out_.read.get())};
  const bool done = wait_for(
      next_deadline(), watched,
      [&](std::size_t) {
        std::string chunk(size - text.size(), '\0');
        const ssize_t got = read(out_.read.get(), chunk.data(), chunk.size());
        if (got > 0) {
          text.append(chunk, 0, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          // The end of the output; a pseudo-terminal's master reports EIO there.
          watched[0].fd = -1;
        }
      },
      [&] { return text.size() >= size || watched[0].fd < 0; });
  stuck_ = stuck_ || !done;
  if (text.size() < size) {
    ADD_FAILURE() << "read_output: " << text.size() << " of " << size << " bytes came"
                  << (done ? ", and then the output ended" : ", and the patience ran out") << ": " << text;
  }
  return text;
}

bool child_process::read_until_ended(captured &result, bool &within_limit) {
  output_end *const ends[] = {&out_, &err_};
  std::string *const texts[] = {&result.out, &result.err};
  // The child's end, then each output that is read while it runs, until its
  // end.
  pollfd watched[] = {for_input(pidfd_.get()), for_input(-1), for_input(-1)};
  for (std::size_t output = 0; output < 2; ++output) {
    if (!ends[output]->read_at_end) {
      watched[output + 1].fd = ends[output]->read.get();
    }
  }
  const bool in_time = wait_for(
      next_deadline(), watched,
      [&](std::size_t index) {
        if (index == 0) {
          watched[0].fd = -1;
          return;
        }
        output_end &end = *ends[index - 1];
        read_once_into(end, *texts[index - 1]);
        within_limit = within_limit && texts[index - 1]->size() <= output_limit;
        watched[index].fd = end.read.get();
      },
      [&] {
        return !within_limit ||
               std::all_of(std::begin(watched), std::end(watched), [](const pollfd &entry) { return entry.fd < 0; });
      });
  // An ended child's counts stay in /proc until it is collected.
  if (watched[0].fd < 0) {
    result.write_calls = write_calls_of(pid_.value);
  }
  return in_time;
}

void child_process::read_what_is_left(captured &result, bool &within_limit) {
  output_end *const ends[] = {&out_, &err_};
  std::string *const texts[] = {&result.out, &result.err};
  for (std::size_t output = 0; output < 2; ++output) {
    output_end &end = *ends[output];
    std::string &text = *texts[output];
    if (end.read_at_end && end.read.is_open()) {
      text = contents_of(end.read.get());
    } else if (end.read.is_open()) {
      // What a killed child had written, up to the limit; whoever else
      // may still hold the output open is not waited for.
      set_nonblocking(end.read.get());
      while (within_limit && read_once_into(end, text)) {
        within_limit = text.size() <= output_limit;
      }
    }
    end.read.reset();
    remove_filler(end, text);
  }
}

captured child_process::finish() {
  captured result;
  if (!has_child("finish")) {
    return result;
  }
  // The test's end of a held output would keep a child blocked on it, and a
  // pipe or terminal from ever reaching its end.
  release_output();
  bool within_limit = true;
  const bool in_time = read_until_ended(result, within_limit);
  const pid_t child_pid = pid_.value;
  const std::string was_doing = in_time ? "" : doing();
  collect(result.status, result.usage);
  result.ended_by_itself = within_limit && in_time;
  read_what_is_left(result, within_limit);
  if (!within_limit) {
    ADD_FAILURE() << "child " << child_pid << " wrote more than " << output_limit << " bytes and was killed";
  } else if (!in_time) {
    stuck_ = true;
    ADD_FAILURE() << "child " << child_pid << ", or its output, had not ended after a wait of " << wait_limit_.count()
                  << " ms, " << was_doing << ", and the child was killed; it had written:\n"
                  << result.out << "\nand on standard error:\n"
                  << result.err;
  }
  return result;
}

int new_memory_file(const char *name) {
  const int fd = above_standard_streams(memfd_create(name, MFD_CLOEXEC));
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

bool succeeded(bool ok, const char *call) {
  if (!ok) {
    const int error = errno;
    ADD_FAILURE() << call << ": " << std::strerror(error);
  }
  return ok;
}

bool children_have_address_limit() {
  return address_space_limited;
}

int exit_code(const captured &child) {
  return child.ended_by_itself && WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
}

int killing_signal(const captured &child) {
  return child.ended_by_itself && WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0;
}

child_process start_in_child(const std::function<int()> &body, const child_setup &setup) {
  return child_process::spawn(setup, body, child_address_space);
}

captured run_in_child(const std::function<int()> &body, output_target out) {
  child_process child = start_in_child(body, {.out = out});
  return child.finish();
}

child_process start_program(const std::string &path, const std::vector<std::string> &arguments,
                            const child_setup &setup) {
  descriptor preload;
  if (!setup.preload.empty()) {
    preload.reset(above_standard_streams(open(setup.preload.c_str(), O_RDONLY | O_CLOEXEC)));
    if (!succeeded(preload.is_open(), ("open " + setup.preload).c_str())) {
      return {};
    }
  }
  std::vector<std::string> words;
  const std::vector<std::string> emulator = emulator_for(path);
  if (!emulator.empty()) {
    words = emulator;
    if (!setup.debugger_socket.empty()) {
      words.insert(words.end(), {"-g", setup.debugger_socket});
    }
    if (preload.is_open()) {
      // For the emulated program's loader only: the emulator's own would
      // refuse a library of another architecture, and say so.
      words.insert(words.end(), {"-E", "LD_PRELOAD=/proc/self/fd/" + std::to_string(preload.get())});
    }
  }
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv = as_words(words);
  const std::vector<std::string> environment = environment_for(emulator.empty() ? preload.get() : -1, setup.given_fd);
  std::vector<char *> envp = as_words(environment);
  return child_process::spawn(
      setup,
      [&] {
        // Open across exec, for the program's loader.
        child_check(!preload.is_open() || fcntl(preload.get(), F_SETFD, 0) == 0, "fcntl F_SETFD");
        child_check(setup.refused_calls.empty() ||
                        refuse_calls(setup.refused_calls, setup.refusal, setup.refused_first_argument),
                    "seccomp");
        execvpe(argv[0], argv.data(), envp.data());
        child_check(false, "execvpe");
        return 127;
      },
      emulator.empty() ? child_address_space : emulated_address_space);
}

child_process start_armed(const std::string &path, const child_setup &setup) {
  child_process program = start_program(path, {}, setup);
  const bool emulated = !emulator_for(path).empty();
  program.armed_ = program.pid() > 0 && (emulated ? program.wait_until_waiting() : program.wait_until_caught(SIGINT));
  return program;
}

}  // namespace kav_test
