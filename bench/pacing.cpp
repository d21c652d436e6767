// Pacing benchmark: runs the real programs and two reference loops, in
// interleaved rounds, and prints tick rate, processor time per tick, peak
// resident memory, start-up time and stop latency, with their ratios.
//   pacing [rounds] [seconds per run]
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/reports.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double nominal_rate = 44100.0;

struct program {
  std::string name;
  std::string path;
  // Paced for the full time, with tick rate and processor time per tick;
  // the others run briefly, for memory, start-up and stop.
  bool paced = false;
};

// One run's figures.
struct sample {
  double rate = 0.0;        // ticks per second of wall time
  double cpu_us = 0.0;      // processor time per tick, us
  double rss_kib = 0.0;     // peak resident memory
  double startup_ms = 0.0;  // fork to SIGINT handler installed
  double stop_ms = 0.0;     // SIGINT to exit
};

double ms_between(clock_type::time_point from, clock_type::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double seconds_of(const timeval &time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// The number of ticks the report shows, from its first buffer, which holds
// the tick counter; 0 for a report that cannot be read.
long ticks_in(const std::string &out) {
  const auto blocks = kav_test::read_report(out.substr(std::min(out.size(), kav_test::startup_line.size())));
  return blocks && !blocks->empty() ? static_cast<long>(kav_test::counter_ticks(blocks->front())) : 0;
}

sample run_once(const program &p, double seconds) {
  sample s;
  const auto started = clock_type::now();
  kav_test::child_process running = kav_test::start_armed(p.path);
  if (!running.armed()) {
    std::fprintf(stderr, "%s never armed\n", p.name.c_str());
    std::exit(1);
  }
  const auto armed = clock_type::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto signalled = clock_type::now();
  running.signal(SIGINT);
  const kav_test::captured result = running.finish();
  const auto ended = clock_type::now();
  if (kav_test::exit_code(result) != 0) {
    std::fprintf(stderr, "%s did not stop with status 0\n", p.name.c_str());
    std::exit(1);
  }

  s.startup_ms = ms_between(started, armed);
  s.stop_ms = ms_between(signalled, ended);
  s.rss_kib = static_cast<double>(result.usage.ru_maxrss);
  if (p.paced) {
    const long ticks = ticks_in(result.out);
    s.rate = static_cast<double>(ticks) / (ms_between(armed, signalled) / 1000.0);
    const double cpu = seconds_of(result.usage.ru_utime) + seconds_of(result.usage.ru_stime);
    s.cpu_us = cpu * 1e6 / static_cast<double>(ticks);
  }
  return s;
}

// The processor time this process spends, as a share of the wall time, while
// a test's wait watches echo through /proc for `ticks` ticks.
double watching_share(const std::string &echo, long ticks) {
  kav_test::child_process running = kav_test::start_armed(echo);
  rusage before = {};
  getrusage(RUSAGE_SELF, &before);
  const auto from = clock_type::now();
  const bool ticked = running.wait_until_blocked(ticks);
  const auto to = clock_type::now();
  rusage after = {};
  getrusage(RUSAGE_SELF, &after);
  running.signal(SIGINT);
  running.finish();
  if (!ticked) {
    std::fprintf(stderr, "echo did not tick %ld times\n", ticks);
    std::exit(1);
  }
  const double cpu = seconds_of(after.ru_utime) - seconds_of(before.ru_utime) + seconds_of(after.ru_stime) -
                     seconds_of(before.ru_stime);
  return cpu / (ms_between(from, to) / 1000.0);
}

struct spread {
  double median;
  double min;
  double max;
};

spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
  return {median, values.front(), values.back()};
}

std::string cell(const spread &v, const char *format) {
  char text[128];
  char median[32];
  char low[32];
  char high[32];
  std::snprintf(median, sizeof median, format, v.median);
  std::snprintf(low, sizeof low, format, v.min);
  std::snprintf(high, sizeof high, format, v.max);
  std::snprintf(text, sizeof text, "%s [%s, %s]", median, low, high);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 5;
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 1.0;
  // The programs where the tests find them (KAV_PROGRAM_DIR, or the build tree).
  const std::string bench_dir = KAV_BENCH_DIR;

  // echo and the two reference loops are paced for the full time; the rest
  // of the programs only for memory, start-up and stop, in short runs.
  std::vector<program> programs = {
      {"echo", kav_test::program_path("echo"), true},
      {"bare loop", bench_dir + "/bare_loop", true},
      {"bare loop, default slack", bench_dir + "/bare_loop_default_slack", true},
  };
  for (const kav_test::program_description &described : kav_test::all_programs()) {
    if (described.name != "echo") {
      programs.push_back({described.name, kav_test::program_path(described.name), false});
    }
  }

  // The runs' own time, said before they start, since the table comes after.
  const double paced_time = std::accumulate(programs.begin(), programs.end(), 0.0, [&](double sum, const program &p) {
    return sum + (p.paced ? seconds : seconds / 10.0);
  });
  std::printf("pacing: %d rounds of %zu runs, about %.0f s\n", rounds, programs.size(), rounds * paced_time);
  std::fflush(stdout);

  std::vector<std::vector<sample>> samples(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      samples[i].push_back(run_once(programs[i], programs[i].paced ? seconds : seconds / 10.0));
    }
  }

  std::printf("\n%d rounds, %.2f s per paced run, %u cores; median [min, max]\n\n", rounds, seconds,
              kav_test::usable_cores());
  std::printf("| program | ticks/s | ratio to 44,100 | cpu us/tick | peak RSS KiB | start-up ms | stop ms |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  std::vector<spread> rates(programs.size());
  std::vector<spread> cpus(programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i) {
    auto figure = [&](double sample::*field) {
      std::vector<double> values(samples[i].size());
      std::transform(samples[i].begin(), samples[i].end(), values.begin(),
                     [field](const sample &s) { return s.*field; });
      return spread_of(values);
    };
    rates[i] = figure(&sample::rate);
    cpus[i] = figure(&sample::cpu_us);
    const spread ratio = {rates[i].median / nominal_rate, rates[i].min / nominal_rate, rates[i].max / nominal_rate};
    const bool ticks = programs[i].paced;
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", programs[i].name.c_str(),
                ticks ? cell(rates[i], "%.0f").c_str() : "-", ticks ? cell(ratio, "%.3f").c_str() : "-",
                ticks ? cell(cpus[i], "%.2f").c_str() : "-", cell(figure(&sample::rss_kib), "%.0f").c_str(),
                cell(figure(&sample::startup_ms), "%.2f").c_str(), cell(figure(&sample::stop_ms), "%.3f").c_str());
  }
  std::printf("\necho / bare loop, tick rate: %.3f\n", rates[0].median / rates[1].median);
  std::printf("echo / default-slack loop, tick rate: %.3f\n", rates[0].median / rates[2].median);
  std::printf("echo / bare loop, cpu per tick: %.3f\n", cpus[0].median / cpus[1].median);
  const auto watched_ticks = static_cast<long>(seconds * rates[0].median);
  std::printf("a test's wait on echo for %ld ticks, its processor time / wall time: %.3f\n", watched_ticks,
              watching_share(programs[0].path, watched_ticks));
  return 0;
}
