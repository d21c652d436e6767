// The built programs, run as a user runs them.
#include <signal.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  // Its report after at least one tick, as the stop report prints it.
  std::string report;
  // Its own global names, besides the runtime's.
  std::vector<std::string> symbols;
};

const std::vector<std::string> runtime_symbols = {
    "kav_stop", "kav_stop_handler", "kav_floor", "kav_idiv", "kav_imod", "kav_fmod",
};

const program_case programs[] = {
    {"silent", "", {}},
    {"cells",
     "Buffer `kav_buffval_34` stopped at 0.\n1.000000\n",
     {"kav_inval_1", "kav_inval_21", "kav_inval_25", "kav_inval_30", "kav_inval_39", "kav_buffval_34",
      "kav_fun_6", "kav_fun_13", "kav_fun_22", "kav_fun_35"}},
};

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
    EXPECT_EQ(result.out, startup_line + program.report);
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
        EXPECT_TRUE(defined.count(name) == 1) << name;
      }
    }
  }
}

}  // namespace
