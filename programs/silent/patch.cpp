// silent: a patch without work of its own. Its start-up step defines four
// ints that nothing reads; it has no tick body and no buffers, so the program
// shows the driver alone.
#include <cstdint>

#include "programs/program.hpp"

namespace {

void startup() {
  [[maybe_unused]] const std::int32_t first = 0;
  [[maybe_unused]] const std::int32_t second = 5;
  [[maybe_unused]] const std::int32_t third = 8;
  [[maybe_unused]] const std::int32_t fourth = 9;
}

}  // namespace

extern const kav_patch program_patch = kav_startup_patch(startup);
