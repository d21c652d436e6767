// The calls that the built programs make of their global functions, seen as a
// user of a debugger sees them: gdb breaks on each function's first
// instruction, logs its arguments and goes on, through the start-up step and
// three ticks. Every listed call must be a real call, in listed order, with
// listed arguments, also where nothing reads its result.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/programs.hpp"

namespace {

using kav_test::captured;
using kav_test::output_target;

constexpr int traced_ticks = 3;

std::string expected_log(const kav_test::program_description &program) {
  std::string log;
  for (const std::string &call : program.startup_calls) {
    log += call + "\n";
  }
  log += "start-up line\n";
  for (int t = 0; t < traced_ticks; ++t) {
    log += "tick\n";
    for (const std::string &call : program.calls_of_tick(t)) {
      log += call + "\n";
    }
  }
  return log + "exit 0\n";
}

std::string read_file(const std::string &path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(Calls, EveryListedCallIsMadeInOrderWithItsArguments) {
  for (const kav_test::program_description &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    char log_path[] = "/tmp/kav-calls-XXXXXX";
    close(mkstemp(log_path));
    const std::string trace = "python trace('" + kav_test::program_table_path() + "', '" + program.name + "', " +
                              std::to_string(traced_ticks) + ", '" + log_path + "')";
    kav_test::running_program gdb = kav_test::start_program(
        "gdb", output_target::captured,
        {"-nx", "-batch", "-x", KAV_TRACE_SCRIPT, "-ex", trace, kav_test::program_path(program.name)});
    const captured result = kav_test::finish(gdb);
    EXPECT_EQ(kav_test::exit_code(result), 0) << result.err;
    EXPECT_EQ(read_file(log_path), expected_log(program)) << result.out << result.err;
    std::remove(log_path);
  }
}

}  // namespace
