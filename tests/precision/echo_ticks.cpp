// echo_ticks FIRST COUNT: the echo patch's start-up step, then COUNT tick
// bodies from tick counter FIRST on, unpaced, then its stop report. It needs
// neither GoogleTest nor a SIGINT, so it also runs in builds for other
// targets, whose reports must equal the native build's byte for byte.
#include <cstdio>
#include <cstdlib>

#include "programs/program.hpp"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: echo_ticks FIRST COUNT\n", stderr);
    return 2;
  }
  const auto first = static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10));
  const long count = std::strtol(argv[2], nullptr, 10);
  program_patch.startup();
  std::int32_t tick = first;
  for (long i = 0; i < count; ++i) {
    program_patch.tick_body(tick);
    tick = kav_next_tick(tick);
  }
  kav_stop_report(program_patch.buffers);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
