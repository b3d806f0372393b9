// A whole real-size list on the real clock: 2,684 targets of the public list's shape (1,855 made-up
// hosts; one with 142 lines, one with 71, one with 40, the rest one to five) at N slots, every request
// going through a proxy on 127.0.0.1 that answers each made-up address itself and logs it. About an
// hour at N = 16.
//
// The made-up hosts are loopback addresses (127.1.x.y), so that a request that went around the proxy
// would still stay on this machine (and fail, nothing listening there: the check of the proxy's log
// would show it). Every page answers 200 after 50 ms to 3 s (drawn from its address, evenly on a log
// scale) with a page of about 100 kB that has a style sheet, tables, a form, a script and a timer.
//
// Prints a line a minute (requests so far, PSS of the program and every process below it), then the
// wall time (the program's first start to its last exit, and the first request to the end page), the
// peak PSS and the process count then, and the checks: every target asked as often as the list names
// it, one request a host at a time, at least one wait between two requests on one host (0.3 s less at a
// faster clock), one report row a line, and one done row (linked, mentioned or loaded) a line.
//
// --kill-at MIN[,MIN...] SIGKILLs the program's process group at those minutes after its first start
// and starts it again at once with --resume on the same report and folders, as systemd's Restart= or
// a Slurm requeue do. The proxy runs on across the restarts, so its checks span them. A page in
// flight at a kill is asked again and a line whose target was done on an earlier line is passed, so
// the checks then become: every target asked at least once, and at most once more a kill than the
// list names it; no line with two done rows; every target with a done row, at most one a line naming
// it; every line either done or passed for a done target.
//
// Run it on a display without a window manager, from the build tree (one command line):
//   xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/rel/bench/real_size_run
//     build/rel/app/tav_fastclock [--slots 16] [--targets 2684] [--speed 1] [--kill-at 15,30]
// --targets K takes the first K lines of the list only (a shortened run); --speed S runs the test
// build's clock S times faster (1, the default, is the real clock); --log FILE writes the proxy's
// requests to FILE (see WriteRequestLog); --page-timeout SECONDS goes on to the program (at a fast
// clock, the program's 60 s would give up slow pages). N = 1 runs without --parallel.
// Exits with 0 when every check passes, 1 when one fails, 2 when the run could not be made.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/list_shape.h"
#include "bench/service_farm.h"
#include "bench/unattended_run.h"

namespace tav::bench {
namespace {

constexpr std::size_t kPageBytes = 100000;

struct Options {
  std::string program;
  std::string log;  // where the farm's requests are written, if anywhere
  int slots = 16;
  std::size_t targets = 2684;
  double speed = 1;
  int page_timeout = 0;         // seconds of the run's clock handed to --page-timeout; 0: the program's own
  std::vector<double> kill_at;  // minutes after the first start, ascending
};

// "15,30.5" as {15, 30.5}; nothing if a part is not a positive number or they do not ascend.
std::optional<std::vector<double>> Minutes(const std::string& text) {
  std::vector<double> minutes;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string part = text.substr(from, comma - from);
    char* end = nullptr;
    const double value = std::strtod(part.c_str(), &end);
    if (part.empty() || *end != '\0' || !(value > 0) || (!minutes.empty() && value <= minutes.back()))
      return std::nullopt;
    minutes.push_back(value);
    from = comma + 1;
  }
  return minutes;
}

bool Done(const std::string& outcome) {
  return outcome == "linked" || outcome == "mentioned" || outcome == "loaded";
}

// What the report's rows say of the lines, by the line column (its fourth cell) and the target (its
// fifth).
struct RowCount {
  std::size_t done = 0;             // done rows
  std::size_t lines_done = 0;       // lines with one done row
  std::size_t lines_twice = 0;      // lines with more than one
  std::size_t lines_passed = 0;     // lines without one whose target has one on another line
  std::size_t lines_without = 0;    // lines without one whose target has none at all
  std::size_t targets_without = 0;  // targets without a done row
  std::size_t targets_over = 0;     // targets with more done rows than lines naming them
};

RowCount CountRows(const std::vector<std::vector<std::string>>& rows, const std::vector<std::string>& lines,
                   const std::string& site) {
  std::map<std::size_t, int> line_done;
  std::map<std::string, int> target_done;
  RowCount count;
  for (const auto& row : rows) {
    if (row.size() < 6 || !Done(row[5])) continue;
    ++count.done;
    ++line_done[static_cast<std::size_t>(std::atol(row[3].c_str()))];
    ++target_done[row[4]];
  }
  std::map<std::string, int> named;
  for (const std::string& line : lines) ++named[line + site];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int done = line_done.count(i + 1) != 0 ? line_done[i + 1] : 0;
    if (done == 1) ++count.lines_done;
    if (done > 1) ++count.lines_twice;
    if (done == 0) ++(target_done[lines[i] + site] > 0 ? count.lines_passed : count.lines_without);
  }
  for (const auto& [target, times] : named) {
    const int done = target_done.count(target) != 0 ? target_done[target] : 0;
    if (done == 0) ++count.targets_without;
    if (done > times) ++count.targets_over;
  }
  return count;
}

// A hash of our own, so that every machine draws the same delays.
std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// The prefix of each line of the list: http://127.1.X.Y/svc/HOST-PATH/page/MS?url=
std::vector<std::string> Lines(std::size_t count) {
  std::vector<std::string> lines;
  for (const ShapedLine& line : PublicListShape(false)) {
    if (lines.size() == count) break;
    const std::string address =
        "127.1." + std::to_string(line.host / 250) + "." + std::to_string(1 + line.host % 250);
    const std::string name = std::to_string(line.host) + "-" + std::to_string(line.path);
    const double unit = static_cast<double>(Fnv1a(name) % 10000) / 10000.0;
    const int delay = static_cast<int>(std::lround(50.0 * std::pow(60.0, unit)));
    lines.push_back("http://" + address + "/svc/" + name + "/page/" + std::to_string(delay) + "?url=");
  }
  return lines;
}

double Megabytes(long kb) { return static_cast<double>(kb) / 1024; }

int Run(const Options& options) {
  const std::vector<std::string> lines = Lines(options.targets);
  ServiceFarm proxy({"127.0.0.1"}, kPageBytes);
  UnattendedRunSettings settings;
  settings.program = options.program;
  settings.lines = lines;
  settings.end_page = proxy.Url("127.0.0.1", "/end");
  settings.clock_speed = options.speed;
  settings.arguments = {"--proxy", "http://127.0.0.1:" + std::to_string(proxy.port())};
  if (options.page_timeout > 0) {
    settings.arguments.insert(settings.arguments.end(),
                              {"--page-timeout", std::to_string(options.page_timeout)});
  }
  if (options.slots > 1)
    settings.arguments.insert(settings.arguments.end(), {"--parallel", std::to_string(options.slots)});
  std::map<std::string, int> named;  // how often the list names each target
  for (const std::string& line : lines) ++named[line + settings.site];
  const double wait = 20 / options.speed;
  std::printf(
      "real_size_run: %zu targets, %zu distinct, N = %d, clock speed %g (a wait lasts %.3f s), "
      "through the proxy on 127.0.0.1:%d\n",
      lines.size(), named.size(), options.slots, options.speed, wait, proxy.port());
  std::fflush(stdout);

  const double started = Now();
  UnattendedRun run(settings);
  const double longest = static_cast<double>(lines.size()) * wait / options.slots * 2 + 600;
  TreeSample peak;
  TreeSample last;
  double next_sample = started;
  double next_line = started + 60;
  bool ended = false;
  std::size_t kills = 0;
  std::size_t outside_group = 0;
  for (int i = 0; i < 100000000 && Now() - started < longest; ++i) {
    if (proxy.Count("/end") > 0 || !run.Running()) {
      ended = proxy.Count("/end") > 0;
      break;
    }
    if (kills < options.kill_at.size() && Now() - started >= options.kill_at[kills] * 60) {
      const std::size_t before = proxy.Count("/svc/");
      outside_group += run.KillAndResume();
      ++kills;
      std::printf(
          "  %6.1f min: SIGKILL %zu to the process group after %zu requests, started again with "
          "--resume\n",
          (Now() - started) / 60, kills, before);
      std::fflush(stdout);
      continue;
    }
    if (Now() >= next_sample) {
      last = run.Sample();
      if (last.pss_kb > peak.pss_kb) peak = last;
      next_sample += 5;
    }
    if (Now() >= next_line) {
      std::printf("  %6.1f min: %zu requests, PSS %.0f MB (%zu processes), peak %.0f MB\n",
                  (Now() - started) / 60, proxy.Count("/svc/"), Megabytes(last.pss_kb), last.processes,
                  Megabytes(peak.pss_kb));
      std::fflush(stdout);
      next_line += 60;
    }
    SleepFor(0.1);
  }
  const bool exited = ended && run.WaitForExit(30);
  const double wall = Now() - started;
  if (!exited) std::printf("  the program's last words:\n%s\n", run.LogTail(3000).c_str());
  run.Stop();
  const auto rows = run.ReportRows();

  std::vector<ServedRequest> pages;
  std::map<std::string, int> asked;
  double end_page_at = 0;
  std::size_t others = 0;
  const std::vector<ServedRequest> requests = proxy.Requests();
  if (!options.log.empty()) WriteRequestLog(requests, started, options.log);
  for (const ServedRequest& request : requests) {
    if (request.path.rfind("/svc/", 0) == 0) {
      pages.push_back(request);
      ++asked["http://" + request.host + request.path];
    } else if (request.path == "/end") {
      end_page_at = request.arrived;
    } else {
      ++others;
    }
  }
  // Without kills each target is asked exactly as often as the list names it; a kill may cost each
  // target one request more (it was in flight) or one less (a line of a target done before is passed).
  std::size_t right = 0;
  std::size_t again = 0;
  for (const auto& [target, count] : named) {
    const int times = asked[target];
    right += (kills == 0 ? times == count : times >= 1 && times <= count + static_cast<int>(kills)) ? 1 : 0;
    again += times > count ? static_cast<std::size_t>(times - count) : 0;
  }
  const HostLoad load = LoadOnHosts(pages);
  const RowCount count = CountRows(rows, lines, settings.site);

  bool pass = true;
  pass =
      PrintCheck(ended && exited, "the run ended on its end page and the program exited by itself") && pass;
  if (!options.kill_at.empty()) {
    pass = PrintCheck(kills == options.kill_at.size(),
                      std::to_string(kills) + " of " + std::to_string(options.kill_at.size()) +
                          " SIGKILLs and resumes made (" + std::to_string(outside_group) +
                          " processes of the tree had left its group)") &&
           pass;
  }
  pass = PrintCheck(right == named.size() && (kills > 0 || pages.size() == lines.size()),
                    std::to_string(right) + " of " + std::to_string(named.size()) +
                        (kills == 0 ? " targets asked as often as the list names them, "
                                    : " targets asked at least once and at most once more a kill, ") +
                        std::to_string(pages.size()) + " requests for " + std::to_string(lines.size()) +
                        " lines (" + std::to_string(again) + " asked again), on " +
                        std::to_string(load.hosts) + " hosts") &&
         pass;
  pass = PrintCheck(kills > 0 || rows.size() == lines.size(),
                    std::to_string(rows.size()) + " report rows (" + OutcomeTally(rows) + ")") &&
         pass;
  pass = PrintCheck(count.lines_twice == 0 && count.lines_without == 0 && count.targets_without == 0 &&
                        count.targets_over == 0 && (kills > 0 || count.lines_done == lines.size()),
                    std::to_string(count.done) + " done rows: " + std::to_string(count.lines_done) +
                        " lines with one, " + std::to_string(count.lines_twice) + " with more, " +
                        std::to_string(count.lines_passed) + " passed for a target done on another line, " +
                        std::to_string(count.lines_without) + " lost; " +
                        std::to_string(count.targets_without) + " targets without a done row, " +
                        std::to_string(count.targets_over) + " with more than their lines") &&
         pass;
  pass = PrintCheck(load.most_in_flight == 1,
                    "most requests open at once on one host: " + std::to_string(load.most_in_flight) +
                        (load.most_in_flight > 1 ? " (" + load.most_in_flight_host + ")" : "")) &&
         pass;
  // The program counts a host's spacing from the engine's word that the request left, so on the real
  // clock the proxy must see at least a whole wait; a faster clock shrinks the wait but not the way to
  // the proxy, so there the check allows for that.
  const double least = options.speed == 1 ? wait : wait - kRequestJitter;
  char gap[400];
  std::snprintf(
      gap, sizeof gap,
      "shortest time between two requests on one host: %.3f s (%s: %s), one wait %.3f s (at least %.3f s)",
      load.shortest_gap, load.shortest_gap_host.c_str(), load.shortest_gap_paths.c_str(), wait, least);
  pass = PrintCheck(load.shortest_gap >= least, gap) && pass;
  std::printf("  %zu other requests through the proxy\n", others);
  const double first_to_end = pages.empty() || end_page_at == 0 ? 0 : end_page_at - pages.front().arrived;
  std::printf(
      "wall time %.1f min from the first start to the last exit, %.1f min from the first request to the end "
      "page; "
      "peak PSS %.0f MB (%zu processes), %.0f MB (%zu processes) at the last sample\n",
      wall / 60, first_to_end / 60, Megabytes(peak.pss_kb), peak.processes, Megabytes(last.pss_kb),
      last.processes);
  std::printf("result: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}

int Main(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--slots" && i + 1 < argc) {
      options.slots = std::atoi(argv[++i]);
    } else if (arg == "--targets" && i + 1 < argc) {
      options.targets = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else if (arg == "--speed" && i + 1 < argc) {
      options.speed = std::atof(argv[++i]);
    } else if (arg == "--page-timeout" && i + 1 < argc) {
      options.page_timeout = std::atoi(argv[++i]);
    } else if (arg == "--log" && i + 1 < argc) {
      options.log = argv[++i];
    } else if (arg == "--kill-at" && i + 1 < argc) {
      const auto minutes = Minutes(argv[++i]);
      if (!minutes) {
        std::fprintf(stderr, "real_size_run: --kill-at wants ascending minutes, as 15,30: %s\n", argv[i]);
        return 2;
      }
      options.kill_at = *minutes;
    } else if (options.program.empty() && arg.rfind("--", 0) != 0) {
      options.program = std::filesystem::absolute(arg).string();
    } else {
      options.program.clear();
      break;
    }
  }
  if (options.program.empty() || options.slots < 1 || options.slots > 32 || options.targets < 1 ||
      options.targets > 2684 || options.speed <= 0) {
    std::fprintf(stderr,
                 "usage: real_size_run PATH/TO/tav_fastclock [--slots N] [--targets K] [--speed S] "
                 "[--page-timeout SECONDS] [--log FILE] [--kill-at MIN[,MIN...]]\n");
    return 2;
  }
  return Run(options);
}

}  // namespace
}  // namespace tav::bench

int main(int argc, char* argv[]) {
  try {
    return tav::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "real_size_run: %s\n", error.what());
    return 2;
  }
}
