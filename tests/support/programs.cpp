#include "tests/support/programs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kav_test {
namespace {

constexpr char every_program[] = "*";

// The rest of `line` after the words read so far, without its leading blanks.
std::string rest_of(std::istringstream &line) {
  std::string rest;
  std::getline(line >> std::ws, rest);
  return rest;
}

std::vector<program_description> read_table() {
  std::ifstream table(program_table_path());
  if (!table) {
    std::fprintf(stderr, "cannot read %s\n", program_table_path().c_str());
    std::abort();
  }
  std::vector<program_description> programs;
  program_description runtime;
  std::string text;
  while (std::getline(table, text)) {
    std::istringstream line(text);
    std::string kind;
    std::string program;
    if (!(line >> kind) || kind[0] == '#' || !(line >> program)) {
      continue;
    }
    if (kind == "program") {
      programs.emplace_back();
      programs.back().name = program;
      continue;
    }
    program_description &described = program == every_program ? runtime : programs.back();
    if (program != every_program && program != described.name) {
      std::fprintf(stderr, "%s: '%s' stands under program %s\n", program_table_path().c_str(), text.c_str(),
                   described.name.c_str());
      std::abort();
    }
    if (kind == "buffer") {
      buffer_description buffer;
      line >> buffer.node >> buffer.slots >> buffer.role;
      buffer.counter = buffer.role == "counter";
      described.buffers.push_back(buffer);
    } else if (kind == "global") {
      described.variables.push_back(rest_of(line));
    } else if (kind == "function") {
      function_description function;
      line >> function.name >> function.codes;
      described.functions.push_back({function.name, function.codes == "-" ? "" : function.codes});
    } else if (kind == "startup") {
      described.startup_calls.push_back(rest_of(line));
    } else if (kind == "tick") {
      std::string call = rest_of(line);
      const bool odd_only = call.rfind("odd ", 0) == 0;
      described.tick_calls.push_back({odd_only ? call.substr(4) : call, odd_only});
    }
  }
  for (program_description &program : programs) {
    program.variables.insert(program.variables.end(), runtime.variables.begin(), runtime.variables.end());
    program.functions.insert(program.functions.end(), runtime.functions.begin(), runtime.functions.end());
  }
  return programs;
}

}  // namespace

std::vector<std::string> program_description::symbols() const {
  std::vector<std::string> names = variables;
  std::transform(functions.begin(), functions.end(), std::back_inserter(names),
                 [](const function_description &function) { return function.name; });
  std::transform(buffers.begin(), buffers.end(), std::back_inserter(names),
                 [](const buffer_description &buffer) { return "kav_buffval_" + std::to_string(buffer.node); });
  return names;
}

std::vector<std::string> program_description::calls_of_tick(std::int32_t t) const {
  std::vector<std::string> calls;
  for (const bool odd_part : {false, true}) {
    for (const tick_call &call : tick_calls) {
      if (call.odd_only != odd_part || (odd_part && t % 2 == 0)) {
        continue;
      }
      std::string text = call.call;
      for (std::size_t at = text.find("$t"); at != std::string::npos; at = text.find("$t", at)) {
        text.replace(at, 2, std::to_string(t));
      }
      calls.push_back(text);
    }
  }
  return calls;
}

const std::vector<program_description> &all_programs() {
  static const std::vector<program_description> programs = read_table();
  return programs;
}

const program_description &program_named(const std::string &name) {
  const auto found = std::find_if(all_programs().begin(), all_programs().end(),
                                  [&](const program_description &program) { return program.name == name; });
  if (found != all_programs().end()) {
    return *found;
  }
  std::fprintf(stderr, "no program %s in %s\n", name.c_str(), program_table_path().c_str());
  std::abort();
}

std::string program_table_path() {
  return KAV_PROGRAM_TABLE;
}

}  // namespace kav_test
