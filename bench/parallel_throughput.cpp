// Several pages in flight on the real program: one list of 400 made-up services on loopback, run to
// its end page at N = 1, 4, 8 and 16 slots with the test build's fast clock, one run after the other.
//
// The services sit on 276 hosts (loopback addresses 127.0.x.y, each a host of its own; one host has 10
// services, two have 6, five 4, twenty 3, fifty 2, the rest one), in a shuffled order. Most pages answer
// after 50 ms to 3 s (drawn evenly on a log scale), 16 answer 500, 12 close the connection without a
// word, 12 never answer and are given up at their deadline. The delays are real time, not the fast
// clock's.
//
// For each N: pages a second (the 400 targets from the first request's arrival to the end page's) and
// its ratio to N = 1; from the farm's own log of requests, the most requests any one host had open at
// once (must be 1) and the shortest time between two requests on one host (must be at least one wait,
// 20 s of the fast clock); every target asked once, the report's rows; and the PSS of the program and
// every process below it right after the 200th request, and its peak (sampled every 2 s); and the
// processor time of that whole tree a page, from the first request's arrival to the end page's.
//
// Run it on a display without a window manager, from the build tree:
//   xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/rel/bench/parallel_throughput
//     build/rel/app/tav_fastclock [--slots 1,4,8,16] [--speed 40] [--page-timeout 160] [--services K]
// (one command line); --services K takes the first K services of the list only, to try the bench out;
// --log FILE writes the farm's requests of the run at N to FILE.N (see WriteRequestLog).
// N = 1 runs the program without --parallel (today's run); N > 1 passes --parallel N.
// Exits with 0 when every check passes, 1 when one fails, 2 when a run could not be made.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/service_farm.h"
#include "bench/unattended_run.h"

namespace tav::bench {
namespace {

constexpr std::size_t kMemoryMark = 200;
constexpr std::size_t kPageBytes = 40000;

struct Options {
  std::string program;
  std::string log;  // where the farm's requests are written, if anywhere
  std::vector<int> slots = {1, 4, 8, 16};
  double speed = 40;
  int page_timeout = 160;     // seconds of the run's clock
  double longest_run = 1800;  // real seconds a run may take
  std::size_t services = 400;
};

struct Service {
  std::string address;  // of its host
  std::string path;     // up to the query, which the site ends
};

std::string HostAddress(int host) {
  return "127.0." + std::to_string(1 + host / 200) + "." + std::to_string(1 + host % 200);
}

std::vector<Service> Services() {
  std::vector<int> hosts;
  const std::pair<int, int> groups[] = {{1, 10}, {2, 6}, {5, 4}, {20, 3}, {50, 2}, {198, 1}};  // hosts, lines
  int next_host = 0;
  for (const auto& [count, lines] : groups) {
    for (int h = 0; h < count; ++h, ++next_host)
      hosts.insert(hosts.end(), static_cast<std::size_t>(lines), next_host);
  }
  std::mt19937 random(20261226);
  for (std::size_t i = hosts.size(); i > 1; --i) std::swap(hosts[i - 1], hosts[random() % i]);
  std::vector<std::string> kinds(hosts.size(), "page");
  for (std::size_t i = 0; i < 40; ++i) kinds[i] = i < 16 ? "error" : i < 28 ? "close" : "silent";
  for (std::size_t i = kinds.size(); i > 1; --i) std::swap(kinds[i - 1], kinds[random() % i]);
  std::vector<Service> services;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const double unit = static_cast<double>(random()) / static_cast<double>(std::mt19937::max());
    const int delay = static_cast<int>(std::lround(50.0 * std::pow(60.0, unit)));  // 50 ms to 3 s
    std::string path = "/svc/" + std::to_string(i + 1) + "/" + kinds[i];
    if (kinds[i] != "silent") path += "/" + std::to_string(delay);
    services.push_back({HostAddress(hosts[i]), path});
  }
  return services;
}

struct Figures {
  int slots = 0;
  double seconds = 0;
  double pages_per_second = 0;
  HostLoad load;
  TreeSample at_mark;
  TreeSample peak;
  double cpu_per_page = 0;  // seconds of the whole tree
  bool pass = true;
};

Figures RunOnce(const Options& options, const std::vector<Service>& services, int slots) {
  std::vector<std::string> addresses = {"127.0.0.1"};
  for (const Service& service : services) {
    if (std::find(addresses.begin(), addresses.end(), service.address) == addresses.end())
      addresses.push_back(service.address);
  }
  ServiceFarm farm(addresses, kPageBytes);
  UnattendedRunSettings settings;
  settings.program = options.program;
  for (const Service& service : services)
    settings.lines.push_back(farm.Url(service.address, service.path + "?u="));
  settings.end_page = farm.Url("127.0.0.1", "/end");
  settings.clock_speed = options.speed;
  settings.arguments = {"--page-timeout", std::to_string(options.page_timeout)};
  if (slots > 1) settings.arguments.insert(settings.arguments.end(), {"--parallel", std::to_string(slots)});

  Figures figures;
  figures.slots = slots;
  std::printf("N = %d: %zu services on %zu hosts, clock speed %g (a wait lasts %.3f s, a deadline %.3f s)\n",
              slots, services.size(), addresses.size() - 1, options.speed, 20 / options.speed,
              options.page_timeout / options.speed);
  std::fflush(stdout);
  UnattendedRun run(settings);
  const double started = Now();
  double next_sample = started;
  bool marked = false;
  bool ended = false;
  TreeSample at_first_page;
  TreeSample at_end_page;
  for (int i = 0; i < 10000000 && Now() - started < options.longest_run; ++i) {
    if (farm.Count("/end") > 0 || !run.Running()) {
      ended = farm.Count("/end") > 0;
      at_end_page = run.Sample();
      break;
    }
    if (at_first_page.at == 0 && farm.Count("/svc/") > 0) at_first_page = run.Sample();
    if (!marked && farm.Count("/svc/") >= kMemoryMark) {
      figures.at_mark = run.Sample();
      marked = true;
    }
    if (Now() >= next_sample) {
      const TreeSample sample = run.Sample();
      if (sample.pss_kb > figures.peak.pss_kb) figures.peak = sample;
      next_sample += 2;
    }
    SleepFor(0.05);
  }
  const bool exited = ended && run.WaitForExit(30);
  if (!exited) std::printf("  the program's last words:\n%s\n", run.LogTail(3000).c_str());
  run.Stop();
  const auto rows = run.ReportRows();

  std::vector<ServedRequest> pages;
  std::vector<ServedRequest> end_pages;
  std::vector<std::string> others;
  const std::vector<ServedRequest> requests = farm.Requests();
  if (!options.log.empty()) {
    WriteRequestLog(requests, started, options.log + "." + std::to_string(slots));
  }
  for (const ServedRequest& request : requests) {
    if (request.path.rfind("/svc/", 0) == 0) {
      pages.push_back(request);
    } else if (request.path == "/end") {
      end_pages.push_back(request);
    } else {
      others.push_back(request.host + request.path);
    }
  }
  std::map<std::string, int> asked;
  for (const ServedRequest& page : pages) ++asked[page.host + page.path.substr(0, page.path.find('?'))];
  std::size_t once = 0;
  for (const Service& service : services) once += asked[service.address + service.path] == 1 ? 1 : 0;
  figures.load = LoadOnHosts(pages);
  if (!pages.empty() && !end_pages.empty()) {
    figures.seconds = end_pages.front().arrived - pages.front().arrived;
    figures.pages_per_second = static_cast<double>(services.size()) / figures.seconds;
    figures.cpu_per_page =
        (at_end_page.cpu_seconds - at_first_page.cpu_seconds) / static_cast<double>(services.size());
  }
  const double wait = 20 / options.speed;
  std::ostringstream line;
  bool& pass = figures.pass;
  pass =
      PrintCheck(ended && exited, "the run ended on its end page and the program exited by itself") && pass;
  pass = PrintCheck(once == services.size() && pages.size() == services.size(),
                    std::to_string(once) + " of " + std::to_string(services.size()) +
                        " targets asked once, " + std::to_string(pages.size()) + " requests for targets") &&
         pass;
  pass = PrintCheck(rows.size() == services.size(),
                    std::to_string(rows.size()) + " report rows (" + OutcomeTally(rows) + ")") &&
         pass;
  pass = PrintCheck(
             figures.load.most_in_flight == 1,
             "most requests open at once on one host: " + std::to_string(figures.load.most_in_flight) +
                 (figures.load.most_in_flight > 1 ? " (" + figures.load.most_in_flight_host + ")" : "")) &&
         pass;
  char gap[400];
  std::snprintf(
      gap, sizeof gap,
      "shortest time between two requests on one host: %.3f s (%s: %s), one wait %.3f s (at least %.3f s)",
      figures.load.shortest_gap, figures.load.shortest_gap_host.c_str(),
      figures.load.shortest_gap_paths.c_str(), wait, wait - kRequestJitter);
  pass = PrintCheck(figures.load.shortest_gap >= wait - kRequestJitter, gap) && pass;
  std::printf("  %zu other requests%s\n", others.size(),
              others.empty() ? "" : (" (the first: " + others.front() + ")").c_str());
  std::printf(
      "  %.1f s from the first request to the end page, %.2f pages/s, %.3f s of processor a page; PSS "
      "%.0f MB (%zu processes) after %zu requests, peak %.0f MB (%zu processes)\n",
      figures.seconds, figures.pages_per_second, figures.cpu_per_page,
      static_cast<double>(figures.at_mark.pss_kb) / 1024, figures.at_mark.processes, kMemoryMark,
      static_cast<double>(figures.peak.pss_kb) / 1024, figures.peak.processes);
  std::fflush(stdout);
  return figures;
}

std::vector<int> ParseSlots(const std::string& text) {
  std::vector<int> slots;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) slots.push_back(std::atoi(item.c_str()));
  return slots;
}

int Main(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--slots" && i + 1 < argc) {
      options.slots = ParseSlots(argv[++i]);
    } else if (arg == "--speed" && i + 1 < argc) {
      options.speed = std::atof(argv[++i]);
    } else if (arg == "--page-timeout" && i + 1 < argc) {
      options.page_timeout = std::atoi(argv[++i]);
    } else if (arg == "--services" && i + 1 < argc) {
      options.services = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else if (arg == "--log" && i + 1 < argc) {
      options.log = argv[++i];
    } else if (options.program.empty() && arg.rfind("--", 0) != 0) {
      options.program = std::filesystem::absolute(arg).string();
    } else {
      options.program.clear();
      break;
    }
  }
  const bool slots_ok = !options.slots.empty() && std::all_of(options.slots.begin(), options.slots.end(),
                                                              [](int n) { return n >= 1 && n <= 32; });
  if (options.program.empty() || !slots_ok || options.speed <= 0 || options.page_timeout < 1 ||
      options.services < 1 || options.services > 400) {
    std::fprintf(stderr,
                 "usage: parallel_throughput PATH/TO/tav_fastclock [--slots 1,4,8,16] [--speed S] "
                 "[--page-timeout SECONDS] [--services K] [--log FILE]\n");
    return 2;
  }
  std::vector<Service> services = Services();
  services.resize(options.services);
  std::vector<Figures> all;
  for (int slots : options.slots) all.push_back(RunOnce(options, services, slots));
  std::printf("\n%4s %9s %8s %10s %10s %9s %12s %14s %10s\n", "N", "seconds", "pages/s", "x first N",
              "CPU s/page", "in flight", "shortest gap", "PSS at 200 MB", "peak MB");
  bool pass = true;
  for (const Figures& f : all) {
    std::printf("%4d %9.1f %8.2f %10.2f %10.3f %9zu %12.3f %14.0f %10.0f\n", f.slots, f.seconds,
                f.pages_per_second, f.pages_per_second / all.front().pages_per_second, f.cpu_per_page,
                f.load.most_in_flight, f.load.shortest_gap, static_cast<double>(f.at_mark.pss_kb) / 1024,
                static_cast<double>(f.peak.pss_kb) / 1024);
    pass = pass && f.pass;
  }
  std::printf("result: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}

}  // namespace
}  // namespace tav::bench

int main(int argc, char* argv[]) {
  try {
    return tav::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "parallel_throughput: %s\n", error.what());
    return 2;
  }
}
