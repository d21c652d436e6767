// The built programs, run as a user runs them.
#include <signal.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/echo_model.hpp"
#include "tests/support/process.hpp"

namespace {

using kav_test::captured;
using kav_test::exit_code;
using kav_test::output_target;
using kav_test::running_program;

const std::string startup_line = "Synthesizer initialized.\n";

// What one program must show.
struct program_case {
  std::string name;
  // Its report after at least one tick, as the stop report prints it, or
  // empty where the report depends on the number of ticks.
  std::string report;
  // Its own global names, besides the runtime's.
  std::vector<std::string> symbols;
  // Names it must not carry.
  std::vector<std::string> foreign_symbols;
};

const kav_test::echo_names echo_buffers = {"kav_buffval_1", "kav_buffval_5", "kav_buffval_24", "kav_buffval_42"};
const kav_test::echo_names renumbered_buffers = {"kav_buffval_4", "kav_buffval_8", "kav_buffval_27",
                                                 "kav_buffval_45"};

const std::vector<std::string> echo_symbols = {
    "kav_buffval_1", "kav_buffval_5", "kav_buffval_24", "kav_buffval_42", "closurevar_25", "closurevar_43",
    "kav_fun_2",     "kav_fun_6",     "kav_fun_12",     "kav_fun_21",     "kav_fun_22",    "kav_fun_28",
    "kav_fun_37",    "kav_fun_38",
};
const std::vector<std::string> renumbered_symbols = {
    "kav_buffval_4", "kav_buffval_8", "kav_buffval_27", "kav_buffval_45", "closurevar_28", "closurevar_46",
    "kav_fun_5",     "kav_fun_9",     "kav_fun_15",     "kav_fun_24",     "kav_fun_25",    "kav_fun_31",
    "kav_fun_40",    "kav_fun_41",
};

const std::vector<std::string> runtime_symbols = {
    "kav_stop", "kav_stop_handler", "kav_floor", "kav_idiv", "kav_imod", "kav_fmod",
};

const program_case programs[] = {
    {"silent", "", {}, {}},
    {"functions", "", {"kav_fun_4", "kav_fun_13", "kav_fun_22", "kav_fun_39", "kav_fun_47", "kav_fun_56"}, {}},
    {"variants",
     "",
     {"kav_fun_9", "kav_fun_10", "kav_fun_12", "kav_fun_25", "kav_fun_26", "kav_fun_28", "kav_fun_30",
      "kav_fun_38", "kav_fun_52", "kav_fun_53", "kav_fun_54", "kav_fun_56", "kav_fun_58"},
     {}},
    {"aggregates", "", {}, {}},
    {"cells",
     "Buffer `kav_buffval_34` stopped at 0.\n1.000000\n",
     {"kav_inval_1", "kav_inval_21", "kav_inval_25", "kav_inval_30", "kav_inval_39", "kav_buffval_34",
      "kav_fun_6", "kav_fun_13", "kav_fun_22", "kav_fun_35"},
     {}},
    {"echo", "", echo_symbols, renumbered_symbols},
    {"echo_renumbered", "", renumbered_symbols, echo_symbols},
};

// The echo programs' report must be that of some whole number of ticks.
void expect_report(const program_case &program, const std::string &out) {
  ASSERT_EQ(out.substr(0, startup_line.size()), startup_line);
  const std::string report = out.substr(startup_line.size());
  if (program.name == "echo" || program.name == "echo_renumbered") {
    const kav_test::echo_names &names = program.name == "echo" ? echo_buffers : renumbered_buffers;
    EXPECT_GT(kav_test::echo_ticks_of(report, names), 0) << report;
  } else {
    EXPECT_EQ(report, program.report);
  }
}

std::string path_of(const program_case &program) {
  return std::string(KAV_PROGRAM_DIR) + "/" + program.name;
}

// The program, started and with its SIGINT handler installed.
running_program start_armed(const program_case &program, output_target target = output_target::captured) {
  running_program running = kav_test::start_program(path_of(program), target);
  EXPECT_TRUE(kav_test::wait_until_caught(running, SIGINT)) << program.name << " never armed";
  return running;
}

// The global symbols that `path` defines, as nm lists them.
std::set<std::string> defined_symbols(const std::string &path) {
  std::set<std::string> names;
  FILE *nm = popen(("nm --defined-only --extern-only " + path).c_str(), "r");
  char line[512];
  while (nm != nullptr && std::fgets(line, sizeof line, nm) != nullptr) {
    std::istringstream fields(line);
    std::string address;
    std::string kind;
    std::string name;
    fields >> address >> kind >> name;
    names.insert(name);
  }
  if (nm != nullptr) {
    pclose(nm);
  }
  return names;
}

TEST(Executables, SigintAfterSomeTicksEndsWithTheReportAndStatusZero) {
  for (const program_case &program : programs) {
    SCOPED_TRACE(program.name);
    running_program running = start_armed(program);
    // Each tick blocks once, in its wait: a few more blocks mean ticks have run.
    EXPECT_TRUE(kav_test::wait_until_blocked(running, 3));
    kav_test::send_signal(running, SIGINT);
    const captured result = kav_test::finish(running);
    EXPECT_EQ(exit_code(result), 0);
    expect_report(program, result.out);
    EXPECT_EQ(result.err, "");
  }
}

TEST(Executables, OtherSignalsEndTheProgramAtOnceWithoutReport) {
  for (const program_case &program : programs) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(program.name + " " + std::to_string(signal_number));
      running_program running = start_armed(program);
      kav_test::send_signal(running, signal_number);
      const captured result = kav_test::finish(running);
      EXPECT_EQ(kav_test::killing_signal(result), signal_number);
      EXPECT_EQ(result.out, startup_line);
    }
  }
}

TEST(Executables, OutputThatCannotBeWrittenGivesStatusOneAndADiagnostic) {
  for (const program_case &program : programs) {
    for (const output_target target : {output_target::full_device, output_target::closed}) {
      SCOPED_TRACE(program.name);
      running_program running = start_armed(program, target);
      kav_test::send_signal(running, SIGINT);
      const captured result = kav_test::finish(running);
      EXPECT_EQ(exit_code(result), 1);
      EXPECT_EQ(result.err, "kav: cannot write standard output\n");
    }
  }
}

TEST(Executables, EachProgramDefinesItsGlobalsUnderTheirOwnNames) {
  for (const program_case &program : programs) {
    SCOPED_TRACE(program.name);
    const std::set<std::string> defined = defined_symbols(path_of(program));
    for (const std::vector<std::string> *names : {&runtime_symbols, &program.symbols}) {
      for (const std::string &name : *names) {
        EXPECT_EQ(defined.count(name), 1U) << name;
      }
    }
    for (const std::string &name : program.foreign_symbols) {
      EXPECT_EQ(defined.count(name), 0U) << name;
    }
  }
}

}  // namespace
