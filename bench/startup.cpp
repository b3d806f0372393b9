// Start-up against the engine's own browser: the time from launch until the intro page has been drawn
// on the screen, and the memory of the program and its web and network processes at that moment, for
// the real program and for WebKitGTK's MiniBrowser showing the same intro page from a file, in turns
// on one virtual display.
//
// "Drawn" is seen the same way for both, from outside: the benchmark reads the whole screen every few
// milliseconds and stops the clock when the intro page's bottom table is there in full (both colours
// of its cells, in the number of pixels that both rows give in the program's 729-pixel pane; the
// browser's wider window gives more). WebKit draws the page in one piece, so that is the moment the
// page has been laid out, painted and put on the screen.
//
// Memory is the proportional set size (PSS, from /proc/PID/smaps_rollup) summed over the launched process
// and every process below it (the web process under its bwrap sandbox, the network process): shared
// pages count once in the sum. The plain resident set size (RSS) summed the same way is shown beside it.
//
// Each run has fresh HOME and XDG folders, so neither program finds a cache of an earlier run. The
// browser runs with --private, as the program keeps nothing either. One untimed run of each comes first;
// then the two alternate, each round starting with the other one.
//
// Usage: startup [runs [path/to/tav [path/to/MiniBrowser]]]   (default 10 runs of each)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "pages/builtin_pages.h"

namespace tav::bench {
namespace {

constexpr const char* kMiniBrowser = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser";
constexpr double kTimeTarget = 1.1;    // at most this many times the browser's time
constexpr double kMemoryTarget = 1.0;  // at most this many times the browser's memory
constexpr double kRunTimeout = 60;     // seconds for one start-up

struct Result {
  double seconds = 0;
  Memory memory;
};

// Waits, bounded, until the screen no longer shows the intro page of an earlier run.
void WaitForCleanScreen(ScreenReader& screen) {
  const double end = Now() + 10;
  for (int i = 0; i < 1000 && Now() < end && IntroPageShown(screen); ++i) SleepFor(0.01);
}

Result StartOnce(const std::vector<std::string>& argv, const RunFolder& folder, const VirtualDisplay& display,
                 ScreenReader& screen, const std::string& log_file) {
  WaitForCleanScreen(screen);
  const double launched = Now();
  Process program(argv, folder.ProgramEnvironment(display.name()), folder.temp.path(), log_file);
  bool shown = false;
  for (int i = 0; i < 100000 && !shown && Now() < launched + kRunTimeout; ++i) {
    shown = IntroPageShown(screen);
    if (!shown) {
      if (!program.Running()) throw std::runtime_error(argv[0] + " ended early; see " + log_file);
      SleepFor(0.005);
    }
  }
  const double drawn = Now();
  if (!shown) throw std::runtime_error(argv[0] + " showed no intro page; see " + log_file);
  Result result{drawn - launched, MemoryOfTree(program.pid())};
  program.Stop();
  return result;
}

Result StartProgram(const std::string& tav, const VirtualDisplay& display, ScreenReader& screen,
                    const std::string& log_file) {
  RunFolder folder("tav-startup");
  // Lists that are never used: the run is not started.
  folder.temp.Write("web.txt", "http://127.0.0.1:9/\r\n");
  folder.temp.Write("site.txt", "example.com\r\n");
  return StartOnce({tav}, folder, display, screen, log_file);
}

Result StartBrowser(const std::string& browser, const std::string& page, const VirtualDisplay& display,
                    ScreenReader& screen, const std::string& log_file) {
  RunFolder folder("tav-startup-browser");
  return StartOnce({browser, "--private", "file://" + page}, folder, display, screen, log_file);
}

std::vector<double> Seconds(const std::vector<Result>& results) {
  std::vector<double> values;
  for (const auto& result : results) values.push_back(result.seconds);
  return values;
}

std::vector<double> Pss(const std::vector<Result>& results) {
  std::vector<double> values;
  for (const auto& result : results) values.push_back(static_cast<double>(result.memory.pss) / 1024);
  return values;
}

std::vector<double> Rss(const std::vector<Result>& results) {
  std::vector<double> values;
  for (const auto& result : results) values.push_back(static_cast<double>(result.memory.rss) / 1024);
  return values;
}

std::string List(const std::vector<double>& values, const char* format) {
  std::string text;
  for (double value : values) {
    char part[32];
    std::snprintf(part, sizeof part, format, value);
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

int Run(int argc, char* argv[]) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string tav = std::filesystem::absolute(argc > 2 ? argv[2] : TAV_PROGRAM).string();
  const std::string browser = argc > 3 ? argv[3] : kMiniBrowser;
  if (!std::filesystem::exists(browser))
    throw std::runtime_error(browser + " is missing (libwebkitgtk-6.0-4)");

  TempFolder files("tav-startup-files");
  // The page as the program shows it, without the "about:" in front; the byte order mark makes the
  // browser read the file as UTF-8, as the program's page is.
  std::string html = "\xEF\xBB\xBF";
  html += BuildIntroPage().substr(6);
  const std::string page = files.Write("intro.html", html);
  VirtualDisplay display(files.path() + "/xvfb.log");
  ScreenReader screen(display.name());
  std::printf("startup: %s against %s --private, %d runs each, alternating, on Xvfb %s\n", tav.c_str(),
              browser.c_str(), runs, display.name().c_str());
  std::fflush(stdout);

  StartProgram(tav, display, screen, files.path() + "/tav.log");
  StartBrowser(browser, page, display, screen, files.path() + "/browser.log");
  std::vector<Result> program_results;
  std::vector<Result> browser_results;
  for (int round = 0; round < runs; ++round) {
    if (round % 2 == 0) {
      program_results.push_back(StartProgram(tav, display, screen, files.path() + "/tav.log"));
      browser_results.push_back(StartBrowser(browser, page, display, screen, files.path() + "/browser.log"));
    } else {
      browser_results.push_back(StartBrowser(browser, page, display, screen, files.path() + "/browser.log"));
      program_results.push_back(StartProgram(tav, display, screen, files.path() + "/tav.log"));
    }
  }

  const double program_time = Median(Seconds(program_results));
  const double browser_time = Median(Seconds(browser_results));
  const double program_pss = Median(Pss(program_results));
  const double browser_pss = Median(Pss(browser_results));
  const double program_rss = Median(Rss(program_results));
  const double browser_rss = Median(Rss(browser_results));
  std::printf("tav         time to the drawn intro page, s: %s\n",
              List(Seconds(program_results), "%.3f").c_str());
  std::printf("MiniBrowser time to the drawn intro page, s: %s\n",
              List(Seconds(browser_results), "%.3f").c_str());
  std::printf("tav         PSS of its processes, MB: %s\n", List(Pss(program_results), "%.1f").c_str());
  std::printf("MiniBrowser PSS of its processes, MB: %s\n", List(Pss(browser_results), "%.1f").c_str());
  std::printf("median time: tav %.3f s, MiniBrowser %.3f s, ratio %.2f (target <= %.1f): %s\n", program_time,
              browser_time, program_time / browser_time, kTimeTarget,
              program_time <= kTimeTarget * browser_time ? "met" : "MISSED");
  std::printf("median PSS: tav %.1f MB, MiniBrowser %.1f MB, ratio %.2f (target <= %.1f): %s\n", program_pss,
              browser_pss, program_pss / browser_pss, kMemoryTarget,
              program_pss <= kMemoryTarget * browser_pss ? "met" : "MISSED");
  std::printf(
      "median RSS (summed, shared pages counted in each process): tav %.1f MB, MiniBrowser %.1f MB, "
      "ratio %.2f\n",
      program_rss, browser_rss, program_rss / browser_rss);
  const bool met = program_time <= kTimeTarget * browser_time && program_pss <= kMemoryTarget * browser_pss;
  return met ? 0 : 1;
}

}  // namespace
}  // namespace tav::bench

int main(int argc, char* argv[]) {
  try {
    return tav::bench::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup: %s\n", error.what());
    return 2;
  }
}
