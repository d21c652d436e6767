/*
 * Holds the expected traces of the test programs as one table: the names each program defines, the
 * calls it makes at startup and the calls it makes on each tick. The table is built on the first
 * call of all_programs(). One program is another's data with its node numbers shifted, and the
 * runtime's names are added to every entry last. A test picks an entry and asks it for its
 * symbols, or for the calls of a given tick with the tick number filled in.
 */
#include "tests/support/programs.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace kav_test {

namespace {

// The argument codes are those of tests/executables/trace_calls.py, and the
// calls as its log shows them.
// Functions, not objects, so that tests may read the table while their own
// statics are made, in whatever order the files' statics are.
program_description echo() {
  // In the tick calls "$t" stands for the tick number, which calls_of_tick() puts in. The last
  // entry repeats kav_fun_22 with its flag set, so on an odd tick that call is expected twice, the
  // second time after all the others.
  return {
      .name = "echo",
      .buffers = {{1, 4, ""}, {5, 1, ""}, {24, 4, ""}, {42, 4, ""}},
      .variables = {"closurevar_25", "closurevar_43"},
      .functions = {{"kav_fun_2", "i"},
                    {"kav_fun_6", "i"},
                    {"kav_fun_12", "Rpp"},
                    {"kav_fun_21", "c"},
                    {"kav_fun_22", "pp"},
                    {"kav_fun_28", "Rpp"},
                    {"kav_fun_37", "ic"},
                    {"kav_fun_38", "ppi"}},
      .startup_calls = {"kav_fun_12(kav_buffval_1, kav_buffval_5)", "kav_fun_28(kav_buffval_1, kav_buffval_5)"},
      .tick_calls = {{"kav_fun_2($t)"},
                     {"kav_fun_6($t)"},
                     {"kav_imod($t, 10)"},
                     {"kav_fun_21({0, kav_buffval_1, kav_buffval_5})"},
                     {"kav_fun_22(kav_buffval_1, kav_buffval_5)"},
                     {"kav_fun_37($t, {0, kav_buffval_1, kav_buffval_5})"},
                     {"kav_fun_38(kav_buffval_1, kav_buffval_5, $t)"},
                     {"kav_fun_22(kav_buffval_1, kav_buffval_5)", true}},
      .follows_echo = true,
  };
}

// `text` with the node number of every global name in it `offset` higher.
std::string renumbered(const std::string &text, std::int32_t offset) {
  std::string result = text;
  // One pass for each kind of name. No prefix occurs within another, so no number is raised twice.
  // Names without a node number, such as kav_imod, match none and stay as they are. A prefix with
  // no digit after it would make std::stoi throw.
  for (const std::string kind : {"kav_fun_", "kav_buffval_", "kav_inval_", "closurevar_"}) {
    for (std::size_t at = result.find(kind); at != std::string::npos; at = result.find(kind, at)) {
      const std::size_t digits = at + kind.size();
      std::size_t end = digits;
      while (end < result.size() && std::isdigit(static_cast<unsigned char>(result[end])) != 0) {
        ++end;
      }
      // With an offset of 3, "kav_fun_38(kav_buffval_1, kav_buffval_5, $t)" becomes
      // "kav_fun_41(kav_buffval_4, kav_buffval_8, $t)".
      const std::string node = std::to_string(std::stoi(result.substr(digits, end - digits)) + offset);
      result.replace(digits, end - digits, node);
      // The search goes on behind the new number, whose length may differ from the old one's (9
      // becomes 12). Starting again at the same place would find the same name and raise it
      // without end.
      at = digits + node.size();
    }
  }
  return result;
}

// `program`'s patch carried as `name`, every node number `offset` higher.
program_description renumbered(program_description program, const std::string &name, std::int32_t offset) {
  // Asked before the name is replaced on the next line, while the description is still wholly that
  // of the source program.
  program.patch_of = program.patch();
  program.name = name;
  for (buffer_description &buffer : program.buffers) {
    // A buffer keeps its node as a number, from which symbols() makes the name. It has to move by
    // the same offset as the names in the call texts, or the two would speak of different buffers.
    buffer.node += offset;
  }
  for (std::string &variable : program.variables) {
    variable = renumbered(variable, offset);
  }
  for (function_description &function : program.functions) {
    function.name = renumbered(function.name, offset);
  }
  for (std::string &call : program.startup_calls) {
    call = renumbered(call, offset);
  }
  for (tick_call &call : program.tick_calls) {
    call.call = renumbered(call.call, offset);
  }
  return program;
}

// What the runtime defines in every program, added to each one's own.
std::vector<program_description> with_the_runtime(std::vector<program_description> programs) {
  for (program_description &program : programs) {
    program.variables.emplace_back("kav_stop");
    program.functions.insert(
        program.functions.end(),
        {{"kav_stop_handler", "i"}, {"kav_floor", "f"}, {"kav_idiv", "ii"}, {"kav_imod", "ii"}, {"kav_fmod", "ii"}});
  }
  return programs;
}

}  // namespace

std::vector<std::string> program_description::symbols() const {
  // The order is variables, functions, buffers, each in table order, with the runtime's names at
  // the end of their own group.
  std::vector<std::string> names = variables;
  std::transform(functions.begin(), functions.end(), std::back_inserter(names),
                 [](const function_description &function) { return function.name; });
  std::transform(buffers.begin(), buffers.end(), std::back_inserter(names),
                 [](const buffer_description &buffer) { return "kav_buffval_" + std::to_string(buffer.node); });
  return names;
}

std::vector<std::string> program_description::calls_of_tick(std::int32_t t) const {
  std::vector<std::string> calls;
  // Two passes, because the odd ticks' extra calls come after all the regular ones, wherever they
  // stand in the table. For echo, tick 4 gives seven calls and tick 3 gives eight.
  for (const bool odd_part : {false, true}) {
    for (const tick_call &call : tick_calls) {
      // Compared with 0 and not with 1, since a negative odd t leaves a remainder of -1.
      if (call.odd_only != odd_part || (odd_part && t % 2 == 0)) {
        continue;
      }
      std::string text = call.call;
      // The search may resume at the same place: the digits put in hold no "$t", so each round
      // leaves one placeholder fewer. The work is done on a copy, so the table keeps its
      // placeholders for the next tick.
      for (std::size_t at = text.find("$t"); at != std::string::npos; at = text.find("$t", at)) {
        text.replace(at, 2, std::to_string(t));
      }
      calls.push_back(text);
    }
  }
  return calls;
}

const std::vector<program_description> &all_programs() {
  // Made once, on the first call, so the reference returned stays good for later calls. The
  // runtime's names are added after the renumbering, to the shifted program as to the rest;
  // "silent" has no others.
  static const std::vector<program_description> programs = with_the_runtime({
      {.name = "silent"},
      {
          .name = "functions",
          .functions = {{"kav_fun_4", "i"},
                        {"kav_fun_13", "if"},
                        {"kav_fun_22", "if"},
                        {"kav_fun_39", "i"},
                        {"kav_fun_47", "ii"},
                        {"kav_fun_56", "ii"}},
          .startup_calls = {"kav_fun_4(1)", "kav_fun_4(1)", "kav_fun_13(1, 1.5)", "kav_floor(1.5)",
                            "kav_fun_22(1, 1.5)", "kav_floor(1.5)", "kav_fun_22(1, 1.5)", "kav_floor(1.5)",
                            "kav_fun_39(3)", "kav_fun_47(8, 1)", "kav_fun_56(8, 5)", "kav_fun_47(8, 4)"},
      },
      {
          .name = "variants",
          .functions = {{"kav_fun_9", "vi"},
                        {"kav_fun_10", "i"},
                        {"kav_fun_12", "ii"},
                        {"kav_fun_25", "vi"},
                        {"kav_fun_26", "ii"},
                        {"kav_fun_28", "ii"},
                        {"kav_fun_30", "i"},
                        {"kav_fun_38", "rvi"},
                        {"kav_fun_52", "ni"},
                        {"kav_fun_53", "vi"},
                        {"kav_fun_54", "ii"},
                        {"kav_fun_56", "ii"},
                        {"kav_fun_58", "i"}},
          .startup_calls = {"kav_fun_9({0, 0}, 0)", "kav_fun_10(0)", "kav_fun_25({1, 1}, 1)", "kav_fun_28(1, 1)",
                            "kav_fun_38({1, 1}, 2)", "kav_fun_52({0, {1, 2}}, 1)", "kav_fun_53({1, 2}, 1)",
                            "kav_fun_56(2, 1)", "kav_fun_38({1, 1}, 2)", "kav_fun_52({0, {1, 2}}, 1)",
                            "kav_fun_53({1, 2}, 1)", "kav_fun_56(2, 1)"},
      },
      {.name = "aggregates", .startup_calls = {"kav_imod(2, 4)"}},
      {
          .name = "cells",
          .buffers = {{34, 1, "steady=1.000000"}},
          .variables = {"kav_inval_1", "kav_inval_21", "kav_inval_25", "kav_inval_30", "kav_inval_39"},
          .functions = {{"kav_fun_6", "p"}, {"kav_fun_13", "p"}, {"kav_fun_22", ""}, {"kav_fun_35", ""}},
          .startup_calls = {"kav_fun_6(kav_inval_1)", "kav_fun_13(kav_inval_1)", "kav_fun_22()", "kav_fun_22()"},
          .tick_calls = {{"kav_fun_35()"}, {"kav_fun_22()"}},
      },
      echo(),
      renumbered(echo(), "echo_renumbered", 3),
  });
  return programs;
}

}  // namespace kav_test
