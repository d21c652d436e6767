#include "tests/support/programs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace kav_test {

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
  static const std::vector<program_description> programs = {
#include KAV_PROGRAM_RECORDS
  };
  return programs;
}

const program_description &program_named(const std::string &name) {
  const auto found = std::find_if(all_programs().begin(), all_programs().end(),
                                  [&](const program_description &program) { return program.name == name; });
  if (found != all_programs().end()) {
    return *found;
  }
  std::fprintf(stderr, "no program %s in programs/programs.txt\n", name.c_str());
  std::abort();
}

}  // namespace kav_test
