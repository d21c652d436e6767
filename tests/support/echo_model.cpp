#include "tests/support/echo_model.hpp"

#include <cstdio>

namespace kav_test {
namespace {

// The four samples of one tick, each in single precision, given its counter
// and the counter of the tick before (as a float; 0.0 before the first tick).
struct samples {
  float counter;
  float ramp;
  float first;
  float second;
};

samples samples_of(std::int32_t t, float previous_counter) {
  samples s;
  s.counter = static_cast<float>(t);
  s.ramp = static_cast<float>((t % 10 + 10) % 10) / 10.0F;
  s.first = (s.counter + previous_counter) * s.ramp;
  s.second = t % 2 == 0 ? 0.0F : s.first;
  return s;
}

std::string header(const std::string &name, std::int64_t position) {
  return "Buffer `" + name + "` stopped at " + std::to_string(position) + ".\n";
}

std::string line(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f\n", static_cast<double>(value));
  return text;
}

std::string four_slots(const std::string &name, std::int64_t ticks, const float (&slots)[4]) {
  std::string block = header(name, ticks % 4);
  for (const float slot : slots) {
    block += line(slot);
  }
  return block;
}

}  // namespace

std::string echo_report(std::int64_t ticks, const echo_names &names, std::int32_t first_tick) {
  // Only the last four ticks show; tick i (from 0) lands in slot (i + 1) mod 4.
  float counter[4] = {};
  float first[4] = {};
  float second[4] = {};
  float ramp = 0.0F;
  float previous = 0.0F;
  std::int32_t t = first_tick;
  for (std::int64_t i = 0; i < ticks; ++i) {
    const samples s = samples_of(t, previous);
    const std::int64_t slot = (i + 1) % 4;
    counter[slot] = s.counter;
    first[slot] = s.first;
    second[slot] = s.second;
    ramp = s.ramp;
    previous = s.counter;
    t = t == INT32_MAX ? 0 : t + 1;
  }
  return four_slots(names.counter, ticks, counter) + header(names.ramp, 0) + line(ramp) +
         four_slots(names.first, ticks, first) + four_slots(names.second, ticks, second);
}

}  // namespace kav_test
