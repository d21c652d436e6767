// Runs a real patch through the real driver, stopped after an exact number of ticks.
#pragma once

#include <cstdint>

#include "runtime/driver.hpp"
#include "tests/support/process.hpp"

namespace kav_test {

// Runs `patch` with the driver in a child process, the first tick given
// `first_tick`, and raises SIGINT in its tick number `ticks` (counting from
// 1), so the report shows exactly `ticks` ticks; for 0, the stop flag is set
// right after the start-up step.
captured run_stopped_after(const kav_patch &patch, std::int32_t ticks, std::int32_t first_tick = 0);

// Runs `patch`'s start-up step and `ticks` tick bodies directly, without
// pacing, then its stop report, in a child process: for long runs.
captured run_unpaced(const kav_patch &patch, std::int32_t ticks);

}  // namespace kav_test
