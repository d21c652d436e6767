// What the echo programs must print, worked out from the published arithmetic
// alone, without the patch's code.
#pragma once

#include <cstdint>
#include <string>

namespace kav_test {

// The names of the four buffers, in report order.
struct echo_names {
  std::string counter;
  std::string ramp;
  std::string first;
  std::string second;
};

// The stop report of an echo program after exactly `ticks` ticks, the first
// given the counter `first_tick` (the counter starts over at 0 after INT32_MAX).
std::string echo_report(std::int64_t ticks, const echo_names &names, std::int32_t first_tick = 0);

}  // namespace kav_test
