// Heavy pages among light ones at N = 16 on the real program and the real clock: what the tree of
// processes holds at its height, and how soon it gives the heavy pages' memory back.
//
// 96 services, each on a loopback host of its own (127.0.x.y), in one list: every 4th of the first
// 48 is heavy (a 5 MB document whose script keeps 200 MB of arrays and then keeps the processor busy
// for 2 s: HeavyServicePage), 12 in all; the other 84 are light pages of 40 KB. Every page answers
// after 300 ms. With --text-only the heavy pages' documents are 5 MB of paragraphs alone.
//
// Figures: the PSS of the program and every process below it, sampled every second: its peak, and
// its value a minute after the request of the last heavy page (or at the end page, if the run ends
// first; the time is printed); the report's rows. Goals: peak at most 1,500 MB, under 900 MB a
// minute after.
//
// Run it on a display without a window manager, from the build tree:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/rel/bench/heavy_pages
//     build/rel/app/tav_fastclock [--slots 16] [--text-only]
// (one command line). The clock is the real one (speed 1). Exits with 0 when the goals are met, 1
// when not, 2 when the run could not be made.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/service_farm.h"
#include "bench/unattended_run.h"

namespace tav::bench {
namespace {

constexpr int kServices = 96;
constexpr int kHeavyEvery = 4;
constexpr int kHeavyPages = 12;
constexpr std::size_t kPageBytes = 40000;
constexpr double kAfterSeconds = 60;
constexpr double kPeakGoalMb = 1500;
constexpr double kAfterGoalMb = 900;
constexpr double kLongestRun = 900;

double Mb(long kb) { return static_cast<double>(kb) / 1024; }

int Main(int argc, char* argv[]) {
  std::string program;
  int slots = 16;
  std::string heavy_kind = "heavy";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--slots" && i + 1 < argc) {
      slots = std::atoi(argv[++i]);
    } else if (arg == "--text-only") {
      heavy_kind = "heavy-text";
    } else if (program.empty() && arg.rfind("--", 0) != 0) {
      program = std::filesystem::absolute(arg).string();
    } else {
      program.clear();
      break;
    }
  }
  if (program.empty() || slots < 1 || slots > 32) {
    std::fprintf(stderr, "usage: heavy_pages PATH/TO/tav_fastclock [--slots N] [--text-only]\n");
    return 2;
  }
  std::vector<std::string> addresses = {"127.0.0.1"};
  std::vector<std::string> paths;
  for (int i = 0; i < kServices; ++i) {
    addresses.push_back("127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200));
    const bool heavy = i < kHeavyEvery * kHeavyPages && i % kHeavyEvery == 0;
    paths.push_back("/svc/" + std::to_string(i + 1) + (heavy ? "/" + heavy_kind + "/300" : "/page/300"));
  }
  ServiceFarm farm(addresses, kPageBytes);
  UnattendedRunSettings settings;
  settings.program = program;
  for (int i = 0; i < kServices; ++i)
    settings.lines.push_back(
        farm.Url(addresses[static_cast<std::size_t>(i) + 1], paths[static_cast<std::size_t>(i)] + "?u="));
  settings.end_page = farm.Url("127.0.0.1", "/end");
  if (slots > 1) settings.arguments = {"--parallel", std::to_string(slots)};

  std::printf("N = %d: %d services (%d heavy), real clock\n", slots, kServices, kHeavyPages);
  std::fflush(stdout);
  UnattendedRun run(settings);
  const double started = Now();
  TreeSample peak;
  TreeSample after;
  double last_heavy = 0;
  bool ended = false;
  while (Now() - started < kLongestRun) {
    if (farm.Count("/end") > 0 || !run.Running()) {
      ended = farm.Count("/end") > 0;
      break;
    }
    const TreeSample sample = run.Sample();
    if (sample.pss_kb > peak.pss_kb) peak = sample;
    if (last_heavy == 0 && farm.Count("/svc/") > 0) {
      std::size_t heavy = 0;
      double at = 0;
      for (const ServedRequest& request : farm.Requests()) {
        if (request.path.find("/heavy") == std::string::npos) continue;
        ++heavy;
        at = std::max(at, request.arrived);
      }
      if (heavy == kHeavyPages) last_heavy = at;
    }
    if (last_heavy > 0 && Now() - last_heavy <= kAfterSeconds) after = sample;
    SleepFor(1);
  }
  const bool exited = ended && run.WaitForExit(30);
  if (!exited) std::printf("  the program's last words:\n%s\n", run.LogTail(3000).c_str());
  run.Stop();
  const auto rows = run.ReportRows();

  bool pass = PrintCheck(ended && exited, "the run ended on its end page and the program exited by itself");
  pass = PrintCheck(rows.size() == static_cast<std::size_t>(kServices),
                    std::to_string(rows.size()) + " report rows (" + OutcomeTally(rows) + ")") &&
         pass;
  char line[300];
  std::snprintf(line, sizeof line, "peak PSS %.0f MB (%zu processes, %.0f s into the run), goal %.0f MB",
                Mb(peak.pss_kb), peak.processes, peak.at - started, kPeakGoalMb);
  pass = PrintCheck(Mb(peak.pss_kb) <= kPeakGoalMb, line) && pass;
  std::snprintf(line, sizeof line,
                "PSS %.0f s after the last heavy page's request: %.0f MB (%zu processes), goal %.0f MB",
                after.at - last_heavy, Mb(after.pss_kb), after.processes, kAfterGoalMb);
  pass = PrintCheck(last_heavy > 0 && Mb(after.pss_kb) < kAfterGoalMb, line) && pass;
  std::printf("result: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}

}  // namespace
}  // namespace tav::bench

int main(int argc, char* argv[]) {
  try {
    return tav::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "heavy_pages: %s\n", error.what());
    return 2;
  }
}
