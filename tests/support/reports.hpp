// Whether a program's output is what it may print after a stop.
#pragma once

#include <cstdint>
#include <string>

namespace kav_test {

inline const std::string startup_line = "Synthesizer initialized.\n";

// The number of ticks whose report `out` (the start-up line and the report)
// shows for `program`: the exact count for the echo programs, 0 or 1 (one
// or more) for cells, 0 for the programs that only start up; -1 when `out`
// is no whole-tick output of that program.
std::int64_t ticks_shown(const std::string &program, const std::string &out);

}  // namespace kav_test
