// The calls that the built programs make of their global functions, seen as a
// user of a debugger sees them: gdb breaks on each function's first
// instruction, logs its arguments and goes on, through the start-up step and
// three ticks. Every listed call must be a real call, in listed order, with
// listed arguments, also where nothing reads its result.
#include <unistd.h>

#include <chrono>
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
// gdb ends the traced program after this long, before the support's patience
// ends gdb: a program that gdb leaves behind would tick on without end.
constexpr std::chrono::seconds trace_patience = kav_test::patience * 2 / 3;

// The program's functions and their argument codes, as a Python list.
std::string functions_of(const kav_test::program_description &program) {
  std::string list = "[";
  for (const kav_test::function_description &function : program.functions) {
    list += "('" + function.name + "', '" + function.codes + "'), ";
  }
  return list + "]";
}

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
    const int log = mkstemp(log_path);
    ASSERT_TRUE(kav_test::succeeded(log >= 0, "mkstemp"));
    close(log);
    const std::string trace = "python trace(" + functions_of(program) + ", " + std::to_string(traced_ticks) + ", '" +
                              log_path + "', " + std::to_string(trace_patience.count()) + ")";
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
