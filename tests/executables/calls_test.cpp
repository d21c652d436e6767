// The calls that the built programs make of their global functions, seen as a
// user of a debugger sees them: gdb breaks on each function's first
// instruction, logs its arguments and goes on, through the start-up step and
// three ticks. Every listed call must be a real call, in listed order, with
// listed arguments, also where nothing reads its result. A program of
// another architecture runs under its emulator (KAV_PROGRAM_EMULATOR), which
// gdb-multiarch reaches through qemu-user's debugger socket; there the log
// names the calls without their arguments, whose calling conventions the
// trace script does not read.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// A listed call as the log shows it: "name(arguments)", or "name(...)"
// where the arguments are not read.
std::string logged(const std::string &call, bool with_arguments) {
  return with_arguments ? call : call.substr(0, call.find('(')) + "(...)";
}

std::string expected_log(const kav_test::program_description &program, bool with_arguments) {
  std::string log;
  for (const std::string &call : program.startup_calls) {
    log += logged(call, with_arguments) + "\n";
  }
  log += "start-up line\n";
  for (int t = 0; t < traced_ticks; ++t) {
    log += "tick\n";
    for (const std::string &call : program.calls_of_tick(t)) {
      log += logged(call, with_arguments) + "\n";
    }
  }
  return log + "exit 0\n";
}

// The value that follows `option` in the emulator's command, or "".
std::string option_of(const std::vector<std::string> &emulator, const std::string &option) {
  for (std::size_t i = 0; i + 1 < emulator.size(); ++i) {
    if (emulator[i] == option) {
      return emulator[i + 1];
    }
  }
  return "";
}

// The directory of the emulator's debugger socket: TMPDIR where gdb's
// `target remote` and a Python string take its name as it is and a socket's
// name (108 bytes) has room for it, /tmp otherwise.
std::string socket_directory() {
  const char *tmp = std::getenv("TMPDIR");
  const std::string directory = tmp != nullptr ? tmp : "";
  const bool plain = !directory.empty() && directory.size() <= 48 &&
                     directory.find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-") == std::string::npos;
  return plain ? directory : "/tmp";
}

TEST(Calls, EveryListedCallIsMadeInOrderWithItsArguments) {
  for (const kav_test::program_description &program : kav_test::all_programs()) {
    SCOPED_TRACE(program.name);
    // The log is a memory file that gdb gets open: nothing lands in a
    // directory, and nothing is left behind when the test is interrupted.
    const int log = kav_test::new_memory_file("kav-calls-log");
    ASSERT_GE(log, 0);
    const std::string path = kav_test::program_path(program.name);
    const std::vector<std::string> emulator = kav_test::emulator_for(path);
    std::string trace = "python trace(" + functions_of(program) + ", " + std::to_string(traced_ticks) +
                        ", '/proc/self/fd/" + std::to_string(log) + "', " + std::to_string(trace_patience.count());
    kav_test::child_process emulated;
    std::string debugger = "gdb";
    // The emulator's socket, which it removes once gdb is there; the test
    // removes it too, for an emulator that never got that far.
    const std::string socket =
        socket_directory() + "/kav-calls-" + std::to_string(getpid()) + "-" + program.name + ".socket";
    if (!emulator.empty()) {
      emulated = kav_test::start_program(path, {}, {.debugger_socket = socket});
      if (!emulated.wait_until_listening()) {
        unlink(socket.c_str());
        close(log);
        FAIL() << "the emulator never waited for its debugger";
      }
      trace += ", '" + socket + "', '" + option_of(emulator, "-L") + "'";
      debugger = "gdb-multiarch";
    }
    trace += ")";
    kav_test::child_process gdb = kav_test::start_program(
        debugger, {"-nx", "-batch", "-x", KAV_TRACE_SCRIPT, "-ex", trace, path}, {.given_fd = log});
    const captured result = gdb.finish();
    EXPECT_EQ(kav_test::exit_code(result), 0) << result.err;
    if (!emulator.empty()) {
      const captured run = emulated.finish();
      EXPECT_EQ(kav_test::exit_code(run), 0) << run.err;
      unlink(socket.c_str());
    }
    EXPECT_EQ(kav_test::contents_of(log), expected_log(program, emulator.empty())) << result.out << result.err;
    EXPECT_EQ(close(log), 0);
  }
}

}  // namespace
