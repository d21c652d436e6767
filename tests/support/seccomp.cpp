#include "tests/support/seccomp.hpp"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "tests/support/process.hpp"

namespace kav_test {

// The architecture that this build's system call numbers belong to, where
// the tests know it.
#if defined(__x86_64__)
#define FILTERED_ARCHITECTURE AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define FILTERED_ARCHITECTURE AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define FILTERED_ARCHITECTURE AUDIT_ARCH_AARCH64
#else
// Zero marks an unknown architecture, yet keeps the macro defined so that the filter code still
// compiles.
#define FILTERED_ARCHITECTURE 0
#endif

bool can_filter_calls() {
#if FILTERED_ARCHITECTURE != 0
  return !under_emulator;
#else
  return false;
#endif
}

bool filter_reaches(const std::string &path) {
  // cppcheck 2.22 reads this file without the compiler's architecture
  // macros, where can_filter_calls() is false.
  // cppcheck-suppress knownConditionTrueFalse
  return can_filter_calls() && of_this_architecture(path);
}

std::vector<sock_filter> filter_for_this_architecture() {
  // A matching architecture skips one instruction, the allowing return, and goes on to load the
  // number; another one falls into that return.
  return {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FILTERED_ARCHITECTURE, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
}

int install_filter(std::vector<sock_filter> code, unsigned flags) {
  const sock_fprog program = {.len = static_cast<unsigned short>(code.size()), .filter = code.data()};
  // Without this, the kernel refuses a filter from a process lacking CAP_SYS_ADMIN. It cannot be
  // undone and passes on to children.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0) {
    return -1;
  }
  return static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program));
}

bool refuse_calls(const std::vector<long> &calls, int error, int first_argument) {
  std::vector<sock_filter> code = filter_for_this_architecture();
  // Each match jumps over the rest of the list and the allowing return, to
  // the refusal, or to the look at the first argument's low half, where a
  // little-endian target keeps an int.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // With three calls the offsets are 3, 2 and 1: the first match skips two comparisons and the
    // allowing return, the last only that return. An offset has eight bits, which limits the list
    // to 255 calls.
    const auto to_refusal = static_cast<unsigned char>(calls.size() - i);
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(calls[i]), to_refusal, 0));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  if (first_argument >= 0) {
    // This overwrites the loaded call number, which is no longer needed once a comparison has
    // matched.
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(first_argument), 1, 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  // The mask keeps the error within the low 16 bits, so it cannot alter the action.
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)));
  return install_filter(code, 0) == 0;
}

// With both choices false the list is empty, and a filter made from it allows every call.
std::vector<long> sleep_calls(bool sleeps, bool polls) {
  std::vector<long> calls;
  if (sleeps) {
    calls.push_back(SYS_clock_nanosleep);
#ifdef SYS_nanosleep
    calls.push_back(SYS_nanosleep);
#endif
#ifdef SYS_clock_nanosleep_time64
    calls.push_back(SYS_clock_nanosleep_time64);
#endif
  }
  if (polls) {
    calls.push_back(SYS_ppoll);
#ifdef SYS_ppoll_time64
    calls.push_back(SYS_ppoll_time64);
#endif
  }
  return calls;
}

}  // namespace kav_test
