// The built programs, run as a user runs them.
#include <signal.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/reports.hpp"

namespace {

using kav_test::captured;
using kav_test::exit_code;
using kav_test::output_target;
using kav_test::running_program;

using kav_test::startup_line;

// What one program must show.
struct program_case {
  std::string name;
  // The ticks its report shows once a few have run: 0 for the programs that
  // only start up, 1 (one or more) for cells; the echo programs show more.
  std::int64_t least_ticks_shown;
  // Its own global names, besides the runtime's.
  std::vector<std::string> symbols;
  // Names it must not carry.
  std::vector<std::string> foreign_symbols;
};

const std::vector<std::string> echo_symbols = {
    "kav_buffval_1", "kav_buffval_5", "kav_buffval_24", "kav_buffval_42", "closurevar_25",
    "closurevar_43", "kav_fun_2",     "kav_fun_6",      "kav_fun_12",     "kav_fun_21",
    "kav_fun_22",    "kav_fun_28",    "kav_fun_37",     "kav_fun_38",
};
const std::vector<std::string> renumbered_symbols = {
    "kav_buffval_4", "kav_buffval_8", "kav_buffval_27", "kav_buffval_45", "closurevar_28",
    "closurevar_46", "kav_fun_5",     "kav_fun_9",      "kav_fun_15",     "kav_fun_24",
    "kav_fun_25",    "kav_fun_31",    "kav_fun_40",     "kav_fun_41",
};

const std::vector<std::string> runtime_symbols = {
    "kav_stop", "kav_stop_handler", "kav_floor", "kav_idiv", "kav_imod", "kav_fmod",
};

const program_case programs[] = {
    {"silent", 0, {}, {}},
    {"functions", 0, {"kav_fun_4", "kav_fun_13", "kav_fun_22", "kav_fun_39", "kav_fun_47", "kav_fun_56"}, {}},
    {"variants",
     0,
     {"kav_fun_9", "kav_fun_10", "kav_fun_12", "kav_fun_25", "kav_fun_26", "kav_fun_28", "kav_fun_30", "kav_fun_38",
      "kav_fun_52", "kav_fun_53", "kav_fun_54", "kav_fun_56", "kav_fun_58"},
     {}},
    {"aggregates", 0, {}, {}},
    {"cells",
     1,
     {"kav_inval_1", "kav_inval_21", "kav_inval_25", "kav_inval_30", "kav_inval_39", "kav_buffval_34", "kav_fun_6",
      "kav_fun_13", "kav_fun_22", "kav_fun_35"},
     {}},
    {"echo", 1, echo_symbols, renumbered_symbols},
    {"echo_renumbered", 1, renumbered_symbols, echo_symbols},
};

std::string path_of(const program_case &program) {
  return kav_test::program_path(program.name);
}

// The program, started and with its SIGINT handler installed.
running_program start_armed(const program_case &program, output_target target = output_target::captured) {
  running_program running = kav_test::start_armed(path_of(program), target);
  EXPECT_TRUE(running.armed) << program.name << " never armed";
  return running;
}

// The global symbols that `path` defines in its dynamic symbol table, as nm
// lists them: what a debugger or tracer finds, also in a stripped program.
std::set<std::string> defined_symbols(const std::string &path) {
  running_program nm = kav_test::start_program("nm", output_target::captured, {"--dynamic", "--defined-only", path});
  const captured listing = kav_test::finish(nm);
  EXPECT_EQ(exit_code(listing), 0) << listing.err;
  std::set<std::string> names;
  std::istringstream lines(listing.out);
  std::string address;
  std::string kind;
  std::string name;
  while (lines >> address >> kind >> name) {
    names.insert(name);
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
    const std::int64_t ticks = kav_test::ticks_shown(program.name, result.out);
    EXPECT_GE(ticks, program.least_ticks_shown) << result.out;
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

// What a held-up output shows once it flows: the terminal's line ends back to
// "\n", and the pipe's filler taken off.
std::string as_written(const running_program &running, std::string out) {
  if (running.target == output_target::terminal) {
    std::erase(out, '\r');
    return out;
  }
  const std::size_t filler_at = out.find('#');
  if (filler_at != std::string::npos) {
    out.erase(filler_at, running.filler);
  }
  return out;
}

TEST(Executables, MoreSigintsWhileTheReportWaitsOnItsOutputLeaveItWhole) {
  constexpr int further_signals = 5;
  for (const program_case &program : programs) {
    if (program.least_ticks_shown == 0) {
      continue;
    }
    for (const output_target target : {output_target::terminal, output_target::small_pipe}) {
      SCOPED_TRACE(program.name + (target == output_target::terminal ? " on a suspended terminal" : " on a full pipe"));
      running_program running = start_armed(program, target);
      kav_test::hold_output(running);
      EXPECT_TRUE(kav_test::wait_until_blocked(running, 3));
      kav_test::send_signal(running, SIGINT);
      // The report's first write now waits for the output to flow again, and
      // must go on waiting after each further SIGINT.
      bool writing = kav_test::wait_until_writing(running);
      for (int i = 0; writing && i < further_signals; ++i) {
        kav_test::send_signal(running, SIGINT);
        EXPECT_TRUE(kav_test::wait_until_delivered(running, SIGINT)) << i;
        writing = kav_test::wait_until_writing(running);
      }
      EXPECT_TRUE(writing) << "the program stopped waiting for its output";
      kav_test::release_output(running);
      const captured result = kav_test::finish(running);
      EXPECT_EQ(exit_code(result), 0);
      EXPECT_EQ(result.err, "");
      const std::string out = as_written(running, result.out);
      EXPECT_GE(kav_test::ticks_shown(program.name, out), 1) << out;
    }
  }
}

// The reader takes the start-up line and goes; SIGPIPE is ignored, so a
// write to the pipe fails instead of ending the program. Only a program with
// a report has anything left to write, and only it must fail.
TEST(Executables, ReaderGoneAfterTheStartUpLineFailsTheReportOnly) {
  for (const program_case &program : programs) {
    SCOPED_TRACE(program.name);
    running_program running = start_armed(program, output_target::pipe_ignoring_sigpipe);
    std::string line(startup_line.size(), '\0');
    ASSERT_EQ(read(running.out_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(line, startup_line);
    kav_test::close_output(running);
    kav_test::send_signal(running, SIGINT);
    const captured result = kav_test::finish(running);
    const bool reports = program.least_ticks_shown > 0;
    EXPECT_EQ(exit_code(result), reports ? 1 : 0);
    EXPECT_EQ(result.err, reports ? "kav: cannot write standard output\n" : "");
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
