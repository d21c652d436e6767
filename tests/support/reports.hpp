// The one reader of what the programs print, for the tests and the benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/programs.hpp"

namespace kav_test {

inline const std::string startup_line = "Synthesizer initialized.\n";

// One buffer's block of a stop report: its header's node and position, and
// its slot lines as printed.
struct report_block {
  std::int32_t node = 0;
  std::int32_t position = 0;
  std::vector<std::string> slots;
};

// The blocks of a stop report, in order; nullopt unless `report` is a
// sequence of whole blocks ("Buffer `kav_buffval_N` stopped at P.\n" and one
// "%f\n" line per slot up to the next header).
std::optional<std::vector<report_block>> read_report(const std::string &report);

// The ticks that a counter buffer's block shows: its slot at the write
// position holds the last tick's counter, so that plus one (exact while the
// counter stays below 2^24, as a float holds it).
std::int64_t counter_ticks(const report_block &counter);

// The number of ticks that `out`, a program's whole output (the start-up line
// and its report), shows, by one rule: 0 for a program without buffers, and
// for a report in which every position and every slot is zero; otherwise the
// counter buffer's slot at its position plus one, or, for a program without a
// counter buffer, 1, which stands for one tick or more. -1 unless `out` is
// exactly the output after that many ticks: the blocks of the program's
// buffers, and their values as the echo arithmetic (a counter buffer) or a
// steady value say.
std::int64_t ticks_shown(const program_description &program, const std::string &out);

}  // namespace kav_test
