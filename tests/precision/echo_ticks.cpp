// The echo patch run from a given tick counter, unpaced, without GoogleTest
// or a SIGINT, so that it also runs in builds for other targets:
//   echo_ticks FIRST COUNT [each]  the start-up step, COUNT tick bodies from
//                                  tick counter FIRST on, then the stop
//                                  report; with "each", the report after
//                                  every tick, so that a range is seen whole;
//   echo_ticks record DIR PART     writes the reference of PART into DIR;
//   echo_ticks check DIR PART      this build's PART against DIR's: says
//                                  where it first differs, and fails.
// PART is "report", the stop report after ticks 14320 to 14339
// (DIR/NAME.report), or the first tick of a sweep: digests of the reports
// after every tick of its 20000, one line for each block of 1000 ticks
// (DIR/NAME.sweep-FIRST). Each part runs in a process of its own, from the
// start-up step, as a program would. The sweeps are the first ticks (0),
// those around 2^23, where the sum of two consecutive counters stops being
// exact in single precision (8378608), and those before the counter's wrap
// after INT32_MAX (2147473647). From tick 14320 the last tick counts 14339:
// its ramp is 9 / 10.0F, which a product with 0.1F would round up, and the
// closure buffers would show it.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "programs/program.hpp"

namespace {

constexpr std::int32_t report_first = 14320;
constexpr long report_ticks = 20;
constexpr long sweep_ticks = 20000;
constexpr long block_ticks = 1000;

// Runs `count` ticks from `first` after the start-up step; with `each`, the
// stop report after every tick, and at the end otherwise.
void run(std::int32_t first, long count, bool each) {
  program_patch.startup();
  std::int32_t tick = first;
  for (long i = 0; i < count; ++i) {
    program_patch.tick_body(tick);
    tick = kav_next_tick(tick);
    if (each) {
      kav_stop_report(program_patch.buffers);
    }
  }
  if (!each) {
    kav_stop_report(program_patch.buffers);
  }
}

// FNV-1a over what the program writes, when standard output is `digesting`.
std::uint64_t digest = 0;
constexpr std::uint64_t fnv_offset = 14695981039346656037ULL;
constexpr std::uint64_t fnv_prime = 1099511628211ULL;

ssize_t add_to_digest(void * /*cookie*/, const char *bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    digest = (digest ^ static_cast<unsigned char>(bytes[i])) * fnv_prime;
  }
  return static_cast<ssize_t>(size);
}

ssize_t add_to_string(void *cookie, const char *bytes, std::size_t size) {
  static_cast<std::string *>(cookie)->append(bytes, size);
  return static_cast<ssize_t>(size);
}

// What `part` gives in this build: the report's text, or the sweep's lines
// "FIRST COUNT DIGEST", a block a line. Empty where the part is unknown.
std::string part_text(const std::string &part) {
  std::string text;
  const cookie_io_functions_t into_text = {.read = nullptr, .write = add_to_string, .seek = nullptr, .close = nullptr};
  const cookie_io_functions_t into_digest = {
      .read = nullptr, .write = add_to_digest, .seek = nullptr, .close = nullptr};
  FILE *const output = stdout;
  if (part == "report") {
    stdout = fopencookie(&text, "w", into_text);
    if (stdout != nullptr) {
      run(report_first, report_ticks, false);
      std::fclose(stdout);
    }
    stdout = output;
    return text;
  }
  char *end = nullptr;
  const long first = std::strtol(part.c_str(), &end, 10);
  FILE *digesting = fopencookie(nullptr, "w", into_digest);
  if (end == part.c_str() || *end != '\0' || digesting == nullptr) {
    return text;
  }
  program_patch.startup();
  auto tick = static_cast<std::int32_t>(first);
  for (long start = 0; start < sweep_ticks; start += block_ticks) {
    stdout = digesting;
    digest = fnv_offset;
    for (long i = 0; i < block_ticks; ++i) {
      program_patch.tick_body(tick);
      tick = kav_next_tick(tick);
      kav_stop_report(program_patch.buffers);
    }
    std::fflush(stdout);
    stdout = output;
    char line[64];
    std::snprintf(line, sizeof line, "%" PRId64 " %ld %016" PRIx64 "\n", static_cast<std::int64_t>(first) + start,
                  block_ticks, digest);
    text += line;
  }
  std::fclose(digesting);
  return text;
}

std::string path_of(const char *dir, const std::string &part) {
  return std::string(dir) + "/" + KAV_ECHO_NAME + (part == "report" ? ".report" : ".sweep-" + part);
}

bool record(const char *dir, const std::string &part) {
  const std::string text = part_text(part);
  const std::string path = path_of(dir, part);
  FILE *file = text.empty() ? nullptr : std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "echo_ticks: cannot record %s in %s\n", part.c_str(), path.c_str());
    return false;
  }
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

bool check(const char *dir, const std::string &part) {
  const std::string path = path_of(dir, part);
  FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  std::string reference;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    reference += static_cast<char>(c);
  }
  std::fclose(file);
  const std::string text = part_text(part);
  if (text.empty()) {
    std::printf("%s: no part %s\n", KAV_ECHO_NAME, part.c_str());
    return false;
  }
  if (text == reference) {
    std::printf("%s: %s as %s\n", KAV_ECHO_NAME, part == "report" ? "the stop report" : "every block's digest",
                path.c_str());
    return true;
  }
  // Where they first differ: the line, numbered from 1, of either.
  std::size_t at = 0;
  long line = 1;
  while (at < text.size() && at < reference.size() && text[at] == reference[at]) {
    line += text[at] == '\n' ? 1 : 0;
    ++at;
  }
  const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
  const std::string got = text.substr(from, text.find('\n', from) - from);
  if (at >= reference.size()) {
    std::printf("%s: %s ends at line %ld, where this build has \"%s\"\n", KAV_ECHO_NAME, path.c_str(), line - 1,
                got.c_str());
  } else {
    const std::string want = reference.substr(from, reference.find('\n', from) - from);
    std::printf("%s: this build's \"%s\" differs from %s:%ld, \"%s\"\n", KAV_ECHO_NAME, got.c_str(), path.c_str(), line,
                want.c_str());
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && (std::strcmp(argv[1], "record") == 0 || std::strcmp(argv[1], "check") == 0)) {
    const bool done = std::strcmp(argv[1], "record") == 0 ? record(argv[2], argv[3]) : check(argv[2], argv[3]);
    return std::fflush(stdout) == 0 && done ? 0 : 1;
  }
  const bool each = argc == 4 && std::strcmp(argv[3], "each") == 0;
  if (argc != 3 && !each) {
    std::fputs("usage: echo_ticks FIRST COUNT [each] | record DIR PART | check DIR PART\n", stderr);
    return 2;
  }
  run(static_cast<std::int32_t>(std::strtol(argv[1], nullptr, 10)), std::strtol(argv[2], nullptr, 10), each);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
