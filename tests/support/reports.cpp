#include "tests/support/reports.hpp"

#include "tests/support/echo_model.hpp"

namespace kav_test {

std::int64_t ticks_shown(const std::string &program, const std::string &out) {
  if (out.compare(0, startup_line.size(), startup_line) != 0) {
    return -1;
  }
  const std::string report = out.substr(startup_line.size());
  if (program == "echo") {
    return echo_ticks_of(report, {"kav_buffval_1", "kav_buffval_5", "kav_buffval_24", "kav_buffval_42"});
  }
  if (program == "echo_renumbered") {
    return echo_ticks_of(report, {"kav_buffval_4", "kav_buffval_8", "kav_buffval_27", "kav_buffval_45"});
  }
  if (program == "cells") {
    const std::string header = "Buffer `kav_buffval_34` stopped at 0.\n";
    if (report == header + "0.000000\n") {
      return 0;
    }
    return report == header + "1.000000\n" ? 1 : -1;
  }
  return report.empty() ? 0 : -1;
}

}  // namespace kav_test
