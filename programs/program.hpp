// The one patch that a program is built with.
#pragma once

#include "runtime/runtime.hpp"

// Defined by the program's patch; the entry hands it to the driver.
extern const kav_patch program_patch;

// The sample rate of the programs that only start up: 44.1 in single
// precision, widened to double (44.099998474121094).
constexpr double kav_single_precision_rate = static_cast<double>(44.1F);

// The sample rate of the streaming programs: the double nearest to 44.1.
constexpr double kav_double_precision_rate = 44.1;

// The description of a patch that only starts up: single-precision rate, no
// tick body, no buffers.
constexpr kav_patch kav_startup_patch(void (*startup)()) {
  return {.sample_rate = kav_single_precision_rate, .startup = startup, .tick_body = nullptr, .buffers = {}};
}

// The description of a streaming patch: the double nearest to 44.1, its
// start-up step, tick body and buffers.
constexpr kav_patch kav_streaming_patch(void (*startup)(), void (*tick_body)(std::int32_t),
                                        std::span<const kav_buffer_entry> buffers) {
  return {.sample_rate = kav_double_precision_rate, .startup = startup, .tick_body = tick_body, .buffers = buffers};
}

// A start-up step that evaluates into a frame of its own, which ends, with
// every value and block in it, when the step returns.
template <typename Frame, void (*evaluate)(Frame &)>
void kav_startup_in_frame() {
  Frame frame;
  evaluate(frame);
}
