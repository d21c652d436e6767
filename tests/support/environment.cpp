#include "tests/support/environment.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "tests/support/process.hpp"

namespace kav_test {
namespace {

// The ELF machine of the executable at `path`, in the file's own byte
// order, or EM_NONE where it is no ELF file that can be read. It lies at the
// same place in 32- and 64-bit headers.
unsigned elf_machine(const std::string &path) {
  Elf64_Ehdr header = {};
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    return EM_NONE;
  }
  const ssize_t got = read(file, &header, sizeof header);
  close(file);
  if (got < static_cast<ssize_t>(offsetof(Elf64_Ehdr, e_version)) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return EM_NONE;
  }
  return header.e_machine;
}

}  // namespace

std::string setting(const char *variable, const std::string &fallback) {
  const char *chosen = std::getenv(variable);
  return chosen != nullptr && *chosen != '\0' ? chosen : fallback;
}

std::string program_path(const std::string &name) {
  return setting("KAV_PROGRAM_DIR", KAV_BUILT_PROGRAM_DIR) + "/" + name;
}

bool of_this_architecture(const std::string &path) {
  const unsigned machine = elf_machine(path);
  return machine != EM_NONE && machine == elf_machine("/proc/self/exe");
}

unsigned usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (!succeeded(sched_getaffinity(0, sizeof allowed, &allowed) == 0, "sched_getaffinity")) {
    return 1;
  }
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

}  // namespace kav_test
