// echo_ticks FIRST COUNT [each]: the echo patch's start-up step, then COUNT
// tick bodies from tick counter FIRST on, unpaced, then its stop report;
// with "each", the report after every tick, so that a range of ticks is seen
// whole. It needs neither GoogleTest nor a SIGINT, so it also runs in builds
// for other targets, whose reports must equal the native build's byte for
// byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "programs/program.hpp"

int main(int argc, char **argv) {
  const bool each = argc == 4 && std::strcmp(argv[3], "each") == 0;
  if (argc != 3 && !each) {
    std::fputs("usage: echo_ticks FIRST COUNT [each]\n", stderr);
    return 2;
  }
  const auto first = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
  const long count = std::strtol(argv[2], nullptr, 10);
  program_patch.startup();
  std::int32_t tick = first;
  for (long i = 0; i < count; ++i) {
    program_patch.tick_body(tick);
    tick = kav_next_tick(tick);
    if (each) {
      kav_stop_report(program_patch.buffers);
    }
  }
  if (!each) {
    kav_stop_report(program_patch.buffers);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
