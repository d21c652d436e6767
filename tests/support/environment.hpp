// What a test run is given from outside: its settings, where the programs
// under test are, the cores it may use, and whether it runs emulated.
#pragma once

#include <string>

namespace kav_test {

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

// The value of the environment variable `variable`, or `fallback` where it
// is unset or empty.
std::string setting(const char *variable, const std::string &fallback);

// The path of the program `name` under test: in the directory that the
// environment variable KAV_PROGRAM_DIR names, such as an installed tree's
// libexec/kav, or else in the build tree.
std::string program_path(const std::string &name);

// Whether the executable at `path` is a program of the test's own
// architecture: an ELF file of the machine that this test executable is
// for. False also where it cannot be read as one.
bool of_this_architecture(const std::string &path);

// The number of cores this process may run on (its affinity mask, as
// taskset sets it), at least 1.
unsigned usable_cores();

}  // namespace kav_test
