// The waits for a program's state as /proc shows it.
#include <signal.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/process.hpp"

namespace kav_test {
namespace {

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

// The system calls a program waits on its output in, in this build's
// numbering and, on x86-64, in that of a 32-bit x86 program (whose numbers
// this build's headers do not carry): write, poll (which arm64 and riscv64
// lack) and ppoll.
const std::set<std::string> waits_on_output = {
    std::to_string(SYS_write),
    std::to_string(SYS_ppoll),
#ifdef SYS_poll
    std::to_string(SYS_poll),
#endif
#ifdef __x86_64__
    "4",    // i386 write
    "168",  // i386 poll
    "309",  // i386 ppoll
#endif
};

// The sleeps of a tick's wait, in this build's numbering.
const std::set<std::string> sleeps = {
    std::to_string(SYS_clock_nanosleep),
#ifdef SYS_nanosleep
    std::to_string(SYS_nanosleep),
#endif
};

// The number of the system call that the process `pid` is blocked in, or
// "running", or "" once it is gone.
std::string blocked_call(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  call >> number;
  return number;
}

}  // namespace

std::string child_process::doing() const {
  const std::string state = status_field(pid_.value, "State");
  if (state.empty()) {
    return "gone or ended";
  }
  const std::string call = blocked_call(pid_.value);
  return "in state " + state.substr(state.find_first_not_of(" \t")) +
         (call == "running" ? ", running" : ", in system call " + call);
}

bool child_process::wait_until_caught(int signal_number) {
  return wait_until("wait_until_caught", [&] { return in_mask(status_field(pid_.value, "SigCgt"), signal_number); });
}

bool child_process::wait_until_blocked(long count) {
  if (!has_child("wait_until_blocked")) {
    return false;
  }
  const std::string start = status_field(pid_.value, "voluntary_ctxt_switches");
  if (start.empty()) {
    return false;
  }
  const long target = std::stol(start) + count;
  return wait_until("wait_until_blocked", [&] {
    const std::string switches = status_field(pid_.value, "voluntary_ctxt_switches");
    return !switches.empty() && std::stol(switches) >= target;
  });
}

bool child_process::wait_until_writing() {
  return wait_until("wait_until_writing", [&] { return waits_on_output.count(blocked_call(pid_.value)) == 1; });
}

bool child_process::wait_until_waiting() {
  return wait_until("wait_until_waiting", [&] {
    const std::string call = blocked_call(pid_.value);
    return waits_on_output.count(call) == 1 || sleeps.count(call) == 1;
  });
}

bool child_process::wait_until_listening() {
  // The emulator is a program of this machine: this build's numbering.
  // (32-bit x86 and s390x reach accept through socketcall, and have no
  // SYS_accept.)
  const std::set<std::string> accepts = {
      std::to_string(SYS_accept4),
#ifdef SYS_accept
      std::to_string(SYS_accept),
#endif
  };
  return wait_until("wait_until_listening", [&] { return accepts.count(blocked_call(pid_.value)) == 1; });
}

bool child_process::wait_until_stopped() {
  return wait_until("wait_until_stopped",
                    [&] { return status_field(pid_.value, "State").find('T') != std::string::npos; });
}

bool child_process::wait_until_delivered(int signal_number) {
  return wait_until("wait_until_delivered", [&] {
    const std::string shared = status_field(pid_.value, "ShdPnd");
    const std::string own = status_field(pid_.value, "SigPnd");
    return !shared.empty() && !own.empty() && !in_mask(shared, signal_number) && !in_mask(own, signal_number);
  });
}

}  // namespace kav_test
