// What the tests of the real programs and the benchmark expect of each
// program: its buffers, globals and calls, in programs.cpp. The build's list
// of the programs is programs/list.cmake; a test requires that both name the
// same programs, in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav_test {

// A sample buffer of a program, as its stop report shows it.
struct buffer_description {
  std::int32_t node = 0;
  std::int32_t slots = 0;
  // What it holds: "steady=VALUE" for one that prints VALUE once written,
  // or "".
  std::string role;
};

// A global function and the codes of its arguments, as the calls trace
// (tests/executables/trace_calls.py) shows them.
struct function_description {
  std::string name;
  std::string codes;
};

// A call that a tick makes, with "$t" for the tick counter.
struct tick_call {
  std::string call;
  bool odd_only = false;
};

struct program_description {
  std::string name;
  // The table's entries leave out what a program lacks, and g++ 12 warns of
  // a member that a designated initializer leaves out unless it has an
  // initializer of its own, which clang-tidy 19 calls redundant.
  // NOLINTBEGIN(readability-redundant-member-init)
  // In report order; none for a program that only starts up.
  std::vector<buffer_description> buffers = {};
  // Its own global variables and functions, and the runtime's.
  std::vector<std::string> variables = {};
  std::vector<function_description> functions = {};
  std::vector<std::string> startup_calls = {};
  std::vector<tick_call> tick_calls = {};
  // NOLINTEND(readability-redundant-member-init)
  // Whether it follows echo's arithmetic: four buffers, the tick counter
  // first, whose report follows from the number of ticks alone.
  bool follows_echo = false;
  // The program whose patch it carries under numbers of its own; empty for
  // a patch of its own.
  std::string patch_of{};  // NOLINT(readability-redundant-member-init)

  // Whether it streams and prints a stop report.
  [[nodiscard]] bool reports() const { return !buffers.empty(); }
  // The program whose patch it carries: `patch_of`, or itself.
  [[nodiscard]] std::string patch() const { return patch_of.empty() ? name : patch_of; }
  // Every global symbol it defines under its own name: variables, functions
  // and buffers (kav_buffval_<node>).
  [[nodiscard]] std::vector<std::string> symbols() const;
  // The calls of the tick given `t`, in order.
  [[nodiscard]] std::vector<std::string> calls_of_tick(std::int32_t t) const;
};

// Every program, in the table's order.
const std::vector<program_description> &all_programs();

}  // namespace kav_test
