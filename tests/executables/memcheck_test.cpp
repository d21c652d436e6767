// Each built program under Valgrind's memcheck, stopped with SIGINT after a
// few ticks: status 0, its whole report, no memory error and no definite
// leak. scripts/check runs it, where Valgrind is installed; make test does
// not build it into ctest's list.
#include <signal.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/reports.hpp"

namespace {

TEST(Memcheck, EveryProgramStopsWithNoErrorAndNoDefiniteLeak) {
  for (const kav_test::program_description &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    const int log = kav_test::new_memory_file("memcheck-log");
    ASSERT_GE(log, 0);
    kav_test::child_process running =
        kav_test::start_program("valgrind",
                                {"--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
                                 "--log-fd=" + std::to_string(log), kav_test::program_path(program.name)},
                                {.out = {kav_test::destination::pipe}, .given_fd = log});
    // Valgrind's own handlers hide the program's from /proc; the start-up
    // line is written once SIGINT is armed.
    const std::string line = running.read_output(kav_test::startup_line.size());
    EXPECT_EQ(line, kav_test::startup_line);
    // A ticking program blocks once a tick, in its wait.
    EXPECT_TRUE(running.wait_until_blocked(3));
    running.signal(SIGINT);
    const kav_test::captured result = running.finish();
    const std::string said = kav_test::contents_of(log);
    EXPECT_EQ(kav_test::exit_code(result), 0) << said << result.err;
    EXPECT_NE(said.find("ERROR SUMMARY: 0 errors"), std::string::npos) << said;
    EXPECT_GE(kav_test::ticks_shown(program, line + result.out), program.reports() ? 1 : 0) << result.out;
    EXPECT_EQ(close(log), 0);
  }
}

}  // namespace
