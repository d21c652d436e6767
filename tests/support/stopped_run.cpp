#include "tests/support/stopped_run.hpp"

#include <signal.h>

#include "runtime/report.hpp"

namespace kav_test {
namespace {

// The patch under test and the ticks left to run, for the wrapping patch's
// plain functions; set in the parent before each fork.
const kav_patch *wrapped = nullptr;
std::int32_t ticks_left = 0;

void startup_then_stop() {
  wrapped->startup();
  kav_stop_handler(SIGINT);
}

void tick_then_stop(std::int32_t tick) {
  wrapped->tick_body(tick);
  if (--ticks_left == 0) {
    raise(SIGINT);
  }
}

}  // namespace

captured run_stopped_after(const kav_patch &patch, std::int32_t ticks, std::int32_t first_tick) {
  wrapped = &patch;
  ticks_left = ticks;
  const kav_patch wrapper = {
      .sample_rate = patch.sample_rate,
      .startup = ticks == 0 ? startup_then_stop : patch.startup,
      .tick_body = tick_then_stop,
      .buffers = patch.buffers,
  };
  return run_in_child([&wrapper, first_tick] { return kav_run_from(wrapper, first_tick); });
}

captured run_unpaced(const kav_patch &patch, std::int32_t ticks) {
  return run_in_child([&patch, ticks] {
    patch.startup();
    for (std::int32_t tick = 0; tick < ticks; ++tick) {
      patch.tick_body(tick);
    }
    kav_stop_report(patch.buffers);
    return 0;
  });
}

}  // namespace kav_test
