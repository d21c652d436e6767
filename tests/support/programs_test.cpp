#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/programs.hpp"

namespace {

// Empty parts in the middle are kept, but a separator at the very end adds none: "a,,b" gives
// three parts, "a,b," two. An empty text gives no parts.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) {
    parts.push_back(part);
  }
  return parts;
}

// The names of the table's programs for which `chosen` holds, in its order.
template <typename Chosen>
std::vector<std::string> programs_that(Chosen chosen) {
  std::vector<std::string> names;
  for (const kav_test::program_description &program : kav_test::all_programs()) {
    if (chosen(program)) {
      names.push_back(program.name);
    }
  }
  return names;
}

TEST(Programs, TableDescribesTheProgramsThatTheBuildMakesInItsOrder) {
  EXPECT_EQ(programs_that([](const kav_test::program_description &) { return true; }), split(KAV_BUILT_PROGRAMS, ','));
}

// The build makes each program's tests from its lists (programs/list.cmake):
// the allocation tests of each streaming program with a patch of its own,
// the test names of a shared patch's test file under each program's name.
// Each list is the table's, so that no program's tests vanish, or change
// their names, without a failure here that names it.
TEST(Programs, BuildListsThatMakeEachProgramsTestsAreTheTables) {
  using kav_test::program_description;
  const auto shares_its_patch = [](const program_description &program) {
    return std::count_if(kav_test::all_programs().begin(), kav_test::all_programs().end(),
                         [&](const program_description &other) { return other.patch() == program.patch(); }) > 1;
  };
  EXPECT_EQ(programs_that([](const program_description &program) { return program.reports(); }),
            split(KAV_BUILT_STREAMING_PROGRAMS, ','))
      << "the streaming programs (STREAMING)";
  EXPECT_EQ(
      programs_that([](const program_description &program) { return program.reports() && program.patch_of.empty(); }),
      split(KAV_BUILT_OWN_PATCHES, ','))
      << "the streaming programs with a patch of their own";
  EXPECT_EQ(programs_that([](const program_description &program) { return program.patch() == "echo"; }),
            split(KAV_BUILT_ECHO_PROGRAMS, ','))
      << "the programs that carry echo's patch";
  EXPECT_EQ(programs_that([](const program_description &program) { return program.follows_echo; }),
            split(KAV_BUILT_ECHO_PROGRAMS, ','))
      << "the programs that follow echo's arithmetic";
  EXPECT_EQ(programs_that(shares_its_patch), split(KAV_BUILT_SHARED_PATCH_PROGRAMS, ','))
      << "the programs whose patch another carries too (SAME_PATCH_AS)";
}

// The macros of a numbering header, each with the node number it names.
struct numbered {
  std::string macro;
  std::string kind;
  int node = 0;
  // Equality covers all three members, so a macro that is renamed or names another kind of global
  // is a difference too.
  bool operator==(const numbered &) const = default;
  // GoogleTest finds this by argument-dependent lookup and uses it to show the macros in a failed
  // comparison.
  friend void PrintTo(const numbered &macro, std::ostream *out) {
    *out << macro.macro << " " << macro.kind << macro.node;
  }
};

// The text of `path`, under the source tree.
std::string file_text(const std::string &path) {
  // A function that returns a value cannot use ASSERT_TRUE, so a file that does not open fails the
  // test here and yields an empty text.
  std::ifstream file(std::string(KAV_SOURCE_DIR) + "/" + path);
  EXPECT_TRUE(file.is_open()) << path;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<numbered> numbering(const std::string &header) {
  // The whole line has to match, so other lines of the header are passed over. The kind takes no
  // digits, which leaves the full number to the last group: "kav_fun_12" splits into "kav_fun_"
  // and 12.
  static const std::regex define("#define ([A-Z_]+) ([a-z_]*?)([0-9]+)");
  std::vector<numbered> macros;
  for (const std::string &line : split(file_text("programs/echo/" + header), '\n')) {
    std::smatch match;
    if (std::regex_match(line, match, define)) {
      macros.push_back({match[1], match[2], std::stoi(match[3])});
    }
  }
  return macros;
}

TEST(Programs, EchoRenumberedNamesAreEchosEachNodeThreeHigher) {
  std::vector<numbered> expected = numbering("numbering.hpp");
  // Without a lower bound, two headers in which no line matched would give two empty lists and
  // compare equal.
  ASSERT_GE(expected.size(), 18U);
  for (numbered &macro : expected) {
    macro.node += 3;
  }
  EXPECT_EQ(numbering("renumbered.hpp"), expected);
}

// Where the manual page `page` (its source, docs/kav.7.in) says otherwise
// than the table: the programs of its SYNOPSIS, in order, and the buffers
// that each reporting program's paragraph of PROGRAMS names, in report order.
std::vector<std::string> manual_disagreements(const std::string &page) {
  // The page is read as its unprocessed source, so the directory is still the placeholder between
  // the @ signs.
  static const std::regex synopsis_line(R"(\.B @KAV_PAGE_PROGRAM_DIR@/([a-z_]+))");
  static const std::regex buffer_name("kav_buffval_[0-9]+");
  std::vector<std::string> in_synopsis;
  std::vector<std::string> disagreements;
  // The buffers named in each paragraph of PROGRAMS, by the paragraph's tag.
  std::vector<std::pair<std::string, std::vector<std::string>>> paragraphs;
  std::string section;
  bool tag_next = false;
  // A small state machine over the lines: ".SH " sets the section, and inside PROGRAMS ".TP"
  // announces that the next line is a paragraph's tag. Later lines belong to that paragraph until
  // the next ".TP" or section. Text before the first tag is ignored.
  for (const std::string &line : split(page, '\n')) {
    std::smatch match;
    if (line.starts_with(".SH ")) {
      section = line.substr(4);
    } else if (section == "SYNOPSIS" && std::regex_match(line, match, synopsis_line)) {
      in_synopsis.push_back(match[1]);
    } else if (section == "PROGRAMS" && line == ".TP") {
      tag_next = true;
    } else if (section == "PROGRAMS" && tag_next) {
      paragraphs.push_back({line, {}});
      tag_next = false;
    } else if (section == "PROGRAMS" && !paragraphs.empty()) {
      // Each mention is recorded, so a paragraph that names a buffer twice no longer equals the
      // table's list.
      for (std::sregex_iterator it(line.begin(), line.end(), buffer_name), end; it != end; ++it) {
        paragraphs.back().second.push_back(it->str());
      }
    }
  }
  std::vector<std::string> programs;
  for (const kav_test::program_description &program : kav_test::all_programs()) {
    programs.push_back(program.name);
    // A program without buffers needs no paragraph, but it was added to the list above because the
    // SYNOPSIS has to show it.
    if (!program.reports()) {
      continue;
    }
    std::vector<std::string> expected;
    std::transform(
        program.buffers.begin(), program.buffers.end(), std::back_inserter(expected),
        [](const kav_test::buffer_description &buffer) { return "kav_buffval_" + std::to_string(buffer.node); });
    // The whole tag line is compared, so ".B echo" does not pick up the paragraph of
    // echo_renumbered.
    const auto paragraph = std::find_if(paragraphs.begin(), paragraphs.end(),
                                        [&](const auto &tagged) { return tagged.first == ".B " + program.name; });
    if (paragraph == paragraphs.end()) {
      disagreements.emplace_back("PROGRAMS has no paragraph on " + program.name);
    } else if (paragraph->second != expected) {
      disagreements.emplace_back("PROGRAMS names other buffers of " + program.name + " than its stop report has");
    }
  }
  if (in_synopsis != programs) {
    disagreements.emplace_back("SYNOPSIS lists other programs than the build makes, or in another order");
  }
  return disagreements;
}

TEST(Manual, NamesEveryProgramAndItsBuffersAsTheTableHasThem) {
  EXPECT_EQ(manual_disagreements(file_text("docs/kav.7.in")), std::vector<std::string>{});
}

// The comparison itself, fed a manual that is wrong in one place each.
TEST(Manual, DisagreementsAreFound) {
  const std::string page = file_text("docs/kav.7.in");
  // `page` with the first `from` after the line `section` made `to`.
  const auto edited = [&](const std::string &section, const std::string &from, const std::string &to) {
    std::string text = page;
    // Starting at the section's heading keeps an earlier mention elsewhere from being edited
    // instead. If the heading or the text is absent, the expectation below fails and the page
    // comes back unchanged.
    const std::size_t at = text.find(from, text.find(section));
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // Each edit should cause one finding. By the table, node 42 is a buffer of echo alone and 27 of
  // echo_renumbered alone, so each of those edits concerns one paragraph. The trailing "than" in
  // the expected text tells echo apart from echo_renumbered.
  const struct {
    std::string section;
    std::string from;
    std::string to;
    std::string found;
  } faults[] = {
      {".SH PROGRAMS", "kav_buffval_42", "kav_buffval_43", "PROGRAMS names other buffers of echo than"},
      {".SH PROGRAMS", "kav_buffval_27", "kav_buffval_24", "PROGRAMS names other buffers of echo_renumbered than"},
      {".SH PROGRAMS", ".B cells\n", ".B cell\n", "PROGRAMS has no paragraph on cells"},
      {".SH SYNOPSIS", ".B @KAV_PAGE_PROGRAM_DIR@/variants\n", "", "SYNOPSIS lists other programs"},
  };
  for (const auto &fault : faults) {
    const std::vector<std::string> found = manual_disagreements(edited(fault.section, fault.from, fault.to));
    // The count has to be asserted before front(), which is undefined on an empty vector. It also
    // shows that an edit does not cause findings about other programs.
    ASSERT_EQ(found.size(), 1U) << fault.from;
    EXPECT_TRUE(found.front().starts_with(fault.found)) << found.front();
  }
}

}  // namespace
