#include "tests/support/echo_model.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kav_test {
namespace {

// The samples of tick t, each in single precision.
float counter(std::int64_t t) {
  return static_cast<float>(t);
}

float ramp(std::int64_t t) {
  return static_cast<float>((t % 10 + 10) % 10) / 10.0F;
}

float first(std::int64_t t) {
  const float previous = t == 0 ? 0.0F : counter(t - 1);
  return (counter(t) + previous) * ramp(t);
}

float second(std::int64_t t) {
  return t % 2 == 0 ? 0.0F : first(t);
}

std::string header(const std::string &name, std::int64_t position) {
  return "Buffer `" + name + "` stopped at " + std::to_string(position) + ".\n";
}

std::string line(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f\n", static_cast<double>(value));
  return text;
}

// A 4-slot buffer after `ticks` ticks: tick t wrote slot (t + 1) mod 4.
std::string four_slots(const std::string &name, std::int64_t ticks, float (*sample)(std::int64_t)) {
  std::string block = header(name, ticks % 4);
  for (std::int64_t slot = 0; slot < 4; ++slot) {
    std::int64_t t = ticks - 1;
    while (t >= 0 && (t + 1) % 4 != slot) {
      --t;
    }
    block += line(t >= 0 ? sample(t) : 0.0F);
  }
  return block;
}

}  // namespace

std::string echo_report(std::int64_t ticks, const echo_names &names) {
  return four_slots(names.counter, ticks, counter) + header(names.ramp, 0) +
         line(ticks == 0 ? 0.0F : ramp(ticks - 1)) + four_slots(names.first, ticks, first) +
         four_slots(names.second, ticks, second);
}

std::int64_t echo_ticks_of(const std::string &report, const echo_names &names) {
  // The counter buffer's largest slot is the last tick's counter, exact below 2^24.
  const std::size_t first_slot = report.find('\n', report.find(names.counter)) + 1;
  double newest = 0.0;
  const char *cursor = report.c_str() + first_slot;
  for (int slot = 0; slot < 4 && first_slot != 0; ++slot) {
    char *end = nullptr;
    newest = std::fmax(newest, std::strtod(cursor, &end));
    cursor = end;
  }
  for (const std::int64_t ticks : {std::int64_t{0}, std::int64_t{1}, static_cast<std::int64_t>(newest) + 1}) {
    if (echo_report(ticks, names) == report) {
      return ticks;
    }
  }
  return -1;
}

}  // namespace kav_test
