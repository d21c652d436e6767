// The calls that the built programs make of their global functions, seen as a
// user of a debugger sees them: gdb breaks on each function's first
// instruction, logs its arguments and goes on, through the start-up step and
// three ticks. Every listed call must be a real call, in listed order, with
// listed arguments, also where nothing reads its result.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace {

using kav_test::captured;
using kav_test::output_target;

constexpr int traced_ticks = 3;

struct program_calls {
  std::string name;
  // The functions to trace, with the codes of their arguments (trace_calls.py).
  std::string signatures;
  // The calls before the start-up line.
  std::vector<std::string> startup;
  // The calls in the tick given t.
  std::function<std::vector<std::string>(int t)> tick;
};

std::vector<std::string> no_calls(int /*t*/) {
  return {};
}

std::vector<std::string> cells_tick(int /*t*/) {
  return {"kav_fun_35()", "kav_fun_22()"};
}

// The echo patch's tick under the names of one numbering: counter as float,
// ramp, first apply and body, second apply and body, buffers.
struct echo_numbering {
  std::string counter, ramp, first_apply, first_body, second_apply, second_body, counter_buffer, ramp_buffer;
};

std::vector<std::string> echo_tick(const echo_numbering &names, int t) {
  const std::string ts = std::to_string(t);
  const std::string buffers = names.counter_buffer + ", " + names.ramp_buffer;
  const std::string closure = "{0, " + buffers + "}";
  std::vector<std::string> calls = {
      names.counter + "(" + ts + ")",
      names.ramp + "(" + ts + ")",
      "kav_imod(" + ts + ", 10)",
      names.first_apply + "(" + closure + ")",
      names.first_body + "(" + buffers + ")",
      names.second_apply + "(" + ts + ", " + closure + ")",
      names.second_body + "(" + buffers + ", " + ts + ")",
  };
  if (t % 2 == 1) {
    calls.push_back(names.first_body + "(" + buffers + ")");
  }
  return calls;
}

constexpr char runtime_signatures[] = " kav_floor:f kav_idiv:ii kav_imod:ii kav_fmod:ii";

const echo_numbering echo_names = {"kav_fun_2",  "kav_fun_6",  "kav_fun_21",    "kav_fun_22",
                                   "kav_fun_37", "kav_fun_38", "kav_buffval_1", "kav_buffval_5"};
const echo_numbering renumbered_names = {"kav_fun_5",  "kav_fun_9",  "kav_fun_24",    "kav_fun_25",
                                         "kav_fun_40", "kav_fun_41", "kav_buffval_4", "kav_buffval_8"};

const program_calls programs[] = {
    {"silent", "", {}, no_calls},
    {"functions",
     "kav_fun_4:i kav_fun_13:if kav_fun_22:if kav_fun_39:i kav_fun_47:ii kav_fun_56:ii",
     {"kav_fun_4(1)", "kav_fun_4(1)", "kav_fun_13(1, 1.5)", "kav_floor(1.5)", "kav_fun_22(1, 1.5)", "kav_floor(1.5)",
      "kav_fun_22(1, 1.5)", "kav_floor(1.5)", "kav_fun_39(3)", "kav_fun_47(8, 1)", "kav_fun_56(8, 5)",
      "kav_fun_47(8, 4)"},
     no_calls},
    {"variants",
     "kav_fun_9:vi kav_fun_10:i kav_fun_12:ii kav_fun_25:vi kav_fun_26:ii kav_fun_28:ii kav_fun_30:i kav_fun_38:vi "
     "kav_fun_52:ni kav_fun_53:vi kav_fun_54:ii kav_fun_56:ii kav_fun_58:i",
     {"kav_fun_9({0, 0}, 0)", "kav_fun_10(0)", "kav_fun_25({1, 1}, 1)", "kav_fun_28(1, 1)", "kav_fun_38({1, 1}, 2)",
      "kav_fun_52({0, {1, 2}}, 1)", "kav_fun_53({1, 2}, 1)", "kav_fun_56(2, 1)", "kav_fun_38({1, 1}, 2)",
      "kav_fun_52({0, {1, 2}}, 1)", "kav_fun_53({1, 2}, 1)", "kav_fun_56(2, 1)"},
     no_calls},
    {"aggregates", "", {"kav_imod(2, 4)"}, no_calls},
    {"cells",
     "kav_fun_6:p kav_fun_13:p kav_fun_22: kav_fun_35:",
     {"kav_fun_6(kav_inval_1)", "kav_fun_13(kav_inval_1)", "kav_fun_22()", "kav_fun_22()"},
     cells_tick},
    {"echo",
     "kav_fun_2:i kav_fun_6:i kav_fun_12:Rpp kav_fun_21:c kav_fun_22:pp kav_fun_28:Rpp kav_fun_37:ic kav_fun_38:ppi",
     {"kav_fun_12(kav_buffval_1, kav_buffval_5)", "kav_fun_28(kav_buffval_1, kav_buffval_5)"},
     [](int t) { return echo_tick(echo_names, t); }},
    {"echo_renumbered",
     "kav_fun_5:i kav_fun_9:i kav_fun_15:Rpp kav_fun_24:c kav_fun_25:pp kav_fun_31:Rpp kav_fun_40:ic kav_fun_41:ppi",
     {"kav_fun_15(kav_buffval_4, kav_buffval_8)", "kav_fun_31(kav_buffval_4, kav_buffval_8)"},
     [](int t) { return echo_tick(renumbered_names, t); }},
};

std::string expected_log(const program_calls &program) {
  std::string log;
  for (const std::string &call : program.startup) {
    log += call + "\n";
  }
  log += "start-up line\n";
  for (int t = 0; t < traced_ticks; ++t) {
    log += "tick\n";
    for (const std::string &call : program.tick(t)) {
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
  for (const program_calls &program : programs) {
    SCOPED_TRACE(program.name);
    char log_path[] = "/tmp/kav-calls-XXXXXX";
    close(mkstemp(log_path));
    const std::string trace = "python trace('" + program.signatures + runtime_signatures + "', " +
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
