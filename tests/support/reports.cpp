/*
 * Reads a program's printed stop report back into blocks and decides how many ticks it proves.
 * Text goes through read_report, where header_of separates headers from slot lines; ticks_shown
 * first strips the start-up line, then matches the blocks to the program's buffers before it looks
 * at any value. Slots stay as printed text, so checks against zero, a steady value or the echo
 * model's report are exact to the character, and a number is parsed only for the counter.
 */
#include "tests/support/reports.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/support/echo_model.hpp"

namespace kav_test {
namespace {

// Zero as "%f" prints it. The match is on text, so a slot printed as "-0.000000" does not count as
// zero.
constexpr char zero_slot[] = "0.000000";

std::string buffer_name(std::int32_t node) {
  return "kav_buffval_" + std::to_string(node);
}

// Whether every block of `blocks` is that of the buffer at the same place of
// `buffers`, with a position inside it.
bool blocks_fit(const std::vector<buffer_description> &buffers, const std::vector<report_block> &blocks) {
  // Equal sizes come first, because the loop indexes both lists with one counter.
  if (blocks.size() != buffers.size()) {
    return false;
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // The position check also guards counter_ticks, which uses the position as an index into the
    // slots.
    const bool fits = blocks[i].node == buffers[i].node &&
                      blocks[i].slots.size() == static_cast<std::size_t>(buffers[i].slots) && blocks[i].position >= 0 &&
                      blocks[i].position < buffers[i].slots;
    if (!fits) {
      return false;
    }
  }
  return true;
}

bool all_zero(const std::vector<report_block> &blocks) {
  return std::all_of(blocks.begin(), blocks.end(), [](const report_block &block) {
    return block.position == 0 && std::all_of(block.slots.begin(), block.slots.end(),
                                              [](const std::string &slot) { return slot == zero_slot; });
  });
}

// The steady value of a buffer's role, "steady=VALUE", or "".
std::string steady_value(const std::string &role) {
  constexpr std::string_view prefix = "steady=";
  // A role of "steady=0.500000" gives "0.500000"; a bare "steady=" gives "", the same as a role
  // without the prefix.
  return role.rfind(prefix, 0) == 0 ? role.substr(prefix.size()) : "";
}

// Whether `line` is a block's header; if so, its node and position go to
// `block`. Only the exact text counts: no leading zeros, blanks or signs
// beyond a position's minus.
bool header_of(const std::string &line, report_block &block) {
  constexpr std::string_view prefix = "Buffer `kav_buffval_";
  constexpr std::string_view middle = "` stopped at ";
  if (line.rfind(prefix, 0) != 0) {
    return false;
  }
  char *end = nullptr;
  // Without digits strtol returns 0 and leaves `end` where it began; the comparison at the end
  // then rejects the line.
  const long node = std::strtol(line.c_str() + prefix.size(), &end, 10);
  const std::size_t after_node = static_cast<std::size_t>(end - line.c_str());
  if (line.compare(after_node, middle.size(), middle) != 0) {
    return false;
  }
  const long position = std::strtol(line.c_str() + after_node + middle.size(), &end, 10);
  block.node = static_cast<std::int32_t>(node);
  block.position = static_cast<std::int32_t>(position);
  // Rebuilding the header from the parsed numbers enforces the exact form: "007" parses as 7, is
  // rebuilt as "7" and so differs. `block` has been written by now even when the answer is false.
  return line == std::string(prefix) + std::to_string(node) + std::string(middle) + std::to_string(position) + ".";
}

}  // namespace

std::optional<std::vector<report_block>> read_report(const std::string &report) {
  std::vector<report_block> blocks;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    report_block block;
    if (header_of(line, block)) {
      blocks.push_back(block);
    } else if (!blocks.empty() && !line.empty() && line.find('`') == std::string::npos) {
      char *end = nullptr;
      std::strtod(line.c_str(), &end);
      // strtod must consume the whole line, so trailing text ends the parse as a failure.
      if (*end != '\0') {
        return std::nullopt;
      }
      blocks.back().slots.push_back(line);
    } else {
      return std::nullopt;
    }
  }
  // getline also yields a last line that lacks its newline, so a report cut off there is caught
  // only here.
  if (!report.empty() && report.back() != '\n') {
    return std::nullopt;
  }
  return blocks;
}

std::int64_t counter_ticks(const report_block &counter) {
  // A position outside the slots makes at() throw; a negative one turns into a huge index and
  // throws too.
  const std::string &last = counter.slots.at(static_cast<std::size_t>(counter.position));
  // A last slot of "41.000000" gives 42, as the counter starts from 0.
  return static_cast<std::int64_t>(std::strtod(last.c_str(), nullptr)) + 1;
}

std::int64_t ticks_shown(const program_description &program, const std::string &out) {
  if (out.compare(0, startup_line.size(), startup_line) != 0) {
    return -1;
  }
  const std::string report = out.substr(startup_line.size());
  const std::optional<std::vector<report_block>> blocks = read_report(report);
  if (!blocks || !blocks_fit(program.buffers, *blocks)) {
    return -1;
  }
  // This comes before the rules for values, so zeros everywhere mean 0 ticks whatever the buffers'
  // roles.
  if (blocks->empty() || all_zero(*blocks)) {
    return 0;
  }
  if (program.follows_echo) {
    // blocks_fit has put the blocks in the buffers' order, so the front block belongs to the first
    // buffer, read here as the counter.
    const std::int64_t ticks = counter_ticks(blocks->front());
    const std::vector<buffer_description> &b = program.buffers;
    const echo_names names = {buffer_name(b.at(0).node), buffer_name(b.at(1).node), buffer_name(b.at(2).node),
                              buffer_name(b.at(3).node)};
    // The tick count read from one slot is only a claim; the whole report is generated again for
    // it and must match.
    return echo_report(ticks, names) == report ? ticks : -1;
  }
  for (std::size_t i = 0; i < program.buffers.size(); ++i) {
    const std::string steady = steady_value(program.buffers[i].role);
    const std::vector<std::string> &slots = (*blocks)[i].slots;
    // A single buffer without a steady role, or a single slot that differs, rejects the report.
    if (steady.empty() || std::any_of(slots.begin(), slots.end(), [&](const std::string &s) { return s != steady; })) {
      return -1;
    }
  }
  return 1;
}

}  // namespace kav_test
