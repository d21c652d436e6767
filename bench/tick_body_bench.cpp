// The per-tick work of one streaming patch, without the driver's pacing.
#include <benchmark/benchmark.h>

#include "programs/program.hpp"

namespace {

// cppcheck-suppress constParameterCallback ; the benchmark library passes its state so
void TickBody(benchmark::State &state) {
  program_patch.startup();
  std::int32_t tick = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the benchmark's own
    program_patch.tick_body(tick);
    tick = kav_next_tick(tick);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(TickBody);

}  // namespace

BENCHMARK_MAIN();
