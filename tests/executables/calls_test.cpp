// The calls that the built programs make of their global functions, seen as a
// user of a debugger sees them: gdb breaks on each function's first
// instruction, logs its arguments and goes on, through the start-up step and
// three ticks. Every listed call must be a real call, in listed order, with
// listed arguments, also where nothing reads its result.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/programs.hpp"

namespace {

using kav_test::captured;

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

TEST(Calls, EveryListedCallIsMadeInOrderWithItsArguments) {
  for (const kav_test::program_description &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    // The log is a memory file that gdb gets open: nothing lands in a
    // directory, and nothing is left behind when the test is interrupted.
    const int log = kav_test::new_memory_file("kav-calls-log");
    ASSERT_GE(log, 0);
    const std::string trace = "python trace(" + functions_of(program) + ", " + std::to_string(traced_ticks) +
                              ", '/proc/self/fd/" + std::to_string(log) + "', " +
                              std::to_string(trace_patience.count()) + ")";
    kav_test::child_process gdb = kav_test::start_program(
        "gdb", {"-nx", "-batch", "-x", KAV_TRACE_SCRIPT, "-ex", trace, kav_test::program_path(program.name)},
        {.given_fd = log});
    const captured result = gdb.finish();
    EXPECT_EQ(kav_test::exit_code(result), 0) << result.err;
    EXPECT_EQ(kav_test::contents_of(log), expected_log(program)) << result.out << result.err;
    EXPECT_EQ(close(log), 0);
  }
}

}  // namespace
