// The cadence of a run: how soon after the end of each wait the next request goes out. Starts the real
// program on a virtual display with eleven services on a loopback server, starts a single-site run with
// the mouse and the keyboard, and lets it work through them with its real 20-second waits (about three
// and a half minutes). The server notes when each request arrived and when its answer had gone out.
//
// A step requests its target and waits at once, so its wait ends about 20 s after the request reached
// the server; the page is complete about when the server has sent it (a small page on loopback). For
// each of the ten steps that have a next one, the delay is the next request's arrival minus the later
// of the two. The program is ended during the last wait, before it would ask for its end page.
//
// Usage: cadence [path/to/tav]   (default: the tav of this build tree)

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace tav::bench {
namespace {

constexpr int kServices = 11;
constexpr double kProgramWait = 20.0;
constexpr double kTarget = 0.100;  // seconds

int Run(int argc, char* argv[]) {
  const std::string tav = std::filesystem::absolute(argc > 1 ? argv[1] : TAV_PROGRAM).string();
  TempFolder logs("tav-cadence-logs");
  VirtualDisplay display(logs.path() + "/xvfb.log");
  TimedServer server;
  RunFolder folder("tav-cadence");
  std::string web;
  for (int i = 1; i <= kServices; ++i) web += server.Url("/cadence/" + std::to_string(i) + "/") + "\r\n";
  folder.temp.Write("web.txt", web);
  folder.temp.Write("site.txt", "example.com\r\n");
  std::printf("cadence: %s on Xvfb %s, %d services on %s, real %.0f s waits\n", tav.c_str(),
              display.name().c_str(), kServices, server.Url("/").c_str(), kProgramWait);
  std::fflush(stdout);

  const std::string log_file = logs.path() + "/tav.log";
  Process program({tav}, folder.ProgramEnvironment(display.name()), folder.temp.path(), log_file);
  ScreenReader screen(display.name());
  Desktop desktop(display.name());
  if (!StartSingleSiteRun(desktop, screen, "example.com", 60)) {
    throw std::runtime_error("the run did not start; see " + log_file);
  }
  const auto requests = server.WaitForRequests("/cadence/", kServices, 30 + kServices * (kProgramWait + 5));
  const bool still_waiting = program.Running();
  program.Stop();
  if (requests.size() < static_cast<std::size_t>(kServices)) {
    throw std::runtime_error("only " + std::to_string(requests.size()) + " requests came; see " + log_file);
  }

  std::vector<double> delays;
  std::printf("step  request at (s)  page sent after (ms)  next request after the wait's end (ms)\n");
  for (int i = 0; i + 1 < kServices; ++i) {
    const Request& request = requests[static_cast<std::size_t>(i)];
    const Request& next = requests[static_cast<std::size_t>(i + 1)];
    const double later = std::max(request.arrived + kProgramWait, request.sent);
    const double delay = next.arrived - later;
    delays.push_back(delay);
    std::printf("%4d  %14.3f  %20.1f  %38.1f\n", i + 1, request.arrived - requests.front().arrived,
                (request.sent - request.arrived) * 1000, delay * 1000);
  }
  const double longest = *std::max_element(delays.begin(), delays.end());
  const double shortest = *std::min_element(delays.begin(), delays.end());
  std::printf(
      "delay after the later of the wait's end and the page's completion: median %.1f ms, max %.1f ms, "
      "min %.1f ms (target: always < %.0f ms): %s\n",
      Median(delays) * 1000, longest * 1000, shortest * 1000, kTarget * 1000,
      longest < kTarget ? "met" : "MISSED");
  // The wait begins a moment before the request reaches the server, and the next request needs a moment
  // to get there: the two cancel out, so a clearly negative delay means a wait shorter than 20 s.
  if (shortest < -0.010) std::printf("a next request came before the wait had ended\n");
  if (!still_waiting) std::printf("(the program had ended by itself before the last wait was over)\n");
  return longest < kTarget ? 0 : 1;
}

}  // namespace
}  // namespace tav::bench

int main(int argc, char* argv[]) {
  try {
    return tav::bench::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cadence: %s\n", error.what());
    return 2;
  }
}
