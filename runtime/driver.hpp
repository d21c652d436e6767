// The tick driver that every program's entry runs, and the stop signal.
#pragma once

#include <csignal>
#include <cstdint>
#include <span>

#include "runtime/buffer.hpp"
#include "runtime/callable.hpp"

extern "C" {

// 0 at load; set to 1 by kav_stop_handler and never cleared. The tick loop
// reads it afresh before every tick.
KAV_GLOBAL extern volatile std::sig_atomic_t kav_stop;

// The SIGINT handler: sets kav_stop and does nothing else.
KAV_GLOBAL void kav_stop_handler(int signal_number);
}

// What a program hands to the driver: static, and only read.
struct kav_patch {
  // Samples per millisecond; the tick period is its reciprocal.
  double sample_rate = 0.0;
  // Evaluates the patch's start-up definitions, before the start-up line.
  void (*startup)() = nullptr;
  // One tick's work, given the tick counter; null in a patch that only starts up.
  void (*tick_body)(std::int32_t tick) = nullptr;
  // The buffers the stop report covers, in ascending node number.
  std::span<const kav_buffer_entry> buffers;
};

// Exit statuses of kav_run.
constexpr int kav_status_stopped = 0;
constexpr int kav_status_failed = 1;

// Runs the patch: start-up step, the line "Synthesizer initialized.", SIGINT
// handler, paced ticks until kav_stop is set, stop report. Returns
// kav_status_stopped, or kav_status_failed with a line on standard error:
// when standard output could not be set up (right after the start-up step)
// or written in full; when the SIGINT handler could not be installed
// (before the start-up line reaches the output); or when the system refused
// every sleep, which ends the loop (after the report).
int kav_run(const kav_patch &patch);

// kav_run with the first tick given `first_tick` instead of 0.
int kav_run_from(const kav_patch &patch, std::int32_t first_tick);

// The counter of the tick after `tick`: one more, and 0 after INT32_MAX, so
// a program runs on past 13.5 hours with the counter starting over.
constexpr std::int32_t kav_next_tick(std::int32_t tick) {
  return tick == INT32_MAX ? 0 : tick + 1;
}
