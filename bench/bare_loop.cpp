// The reference loop for the pacing benchmark: the driver's loop with a body
// that only keeps the last tick counter, so the report tells the tick count.
// Built a second time with KAV_BENCH_DEFAULT_SLACK, where the first tick puts
// the timer slack back to the system's default: what a plain loop gets.
#include "programs/program.hpp"

#if KAV_BENCH_DEFAULT_SLACK
#include <sys/prctl.h>
#endif

namespace {

kav_buffer<1> last_tick;

void tick_body(std::int32_t tick) {
#if KAV_BENCH_DEFAULT_SLACK
  if (tick == 0) {
    prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  }
#endif
  kav_buffer_write(last_tick, static_cast<float>(tick));
  kav_buffer_commit(last_tick);
}

constexpr kav_buffer_entry buffers[] = {kav_buffer_listing(1, last_tick)};

}  // namespace

extern const kav_patch program_patch = kav_streaming_patch([] {}, tick_body, buffers);
