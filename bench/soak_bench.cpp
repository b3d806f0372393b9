// A long run of the built program: a test build with a fast clock (tav_fastclock) on 1,000 targets of a
// loopback server, started by clicks at its window on the current display, as a user leaves it for
// hours. Checks that every target is requested once and in order, and compares the program after 50
// pages with the program after the last one: resident memory of the program and of every process
// below it (web process, network process, sandbox) at most 1.25 times; open file descriptors and
// threads of the program no more than after 50, give or take a small constant slack for the toolkit's
// worker threads and the sockets it opens and closes on its own.
//
// The run is a Multi Site run on one site, so it ends on the program's own finish page and never asks
// for the end page on the web; it is ended with a click on Exit. HOME and the XDG folders point at
// fresh folders, which must stay empty (the sandbox's runtime files in XDG_RUNTIME_DIR aside).
//
// Windows must sit at 0,0, so run it on a display without a window manager:
//   xvfb-run -a build/test/bench/soak_bench build/test/app/tav_fastclock
// Options: --pages N (default 1000; at least 1), --speed S (the clock speed, default 200: a 20-second
// wait lasts 0.1 s), --no-memory (order and count only: no memory, descriptor or thread figures),
// --silent-every K (every K-th target is a page that never answers, given up at its deadline: the page
// timeout of 60 s lasts 0.3 s at the default speed; 0, the default, for none).
// Exits with 0 when everything passes, 1 when something fails, 2 when the run could not be made.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/window_title.h"
#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/hostile/toolkit_warnings.h"

namespace {

namespace fs = std::filesystem;
using namespace tav::testing;
using SteadyClock = std::chrono::steady_clock;

constexpr char kSite[] = "soak.test";
constexpr int kEarlyPage = 50;
constexpr double kMemoryRatio = 1.25;
constexpr long kDescriptorSlack = 4;
constexpr long kThreadSlack = 2;

struct Options {
  std::string program;
  int pages = 1000;
  double speed = 200;
  bool memory = true;
  int silent_every = 0;
  int page_timeout = 60;  // seconds of the run's clock, handed to the program as --page-timeout
};

struct Figures {
  long resident_kb = 0;  // the program and every process below it
  long program_kb = 0;
  long descriptors = 0;
  long threads = 0;
  std::map<std::string, long> resident_by_name;  // kB per command name, summed
};

Figures Measure(pid_t program) {
  Figures f;
  f.program_kb = ResidentKilobytes(program);
  f.resident_kb = f.program_kb;
  f.resident_by_name[CommandName(program)] += f.program_kb;
  for (pid_t child : DescendantsOf(program)) {
    const long kb = ResidentKilobytes(child);
    if (kb <= 0) continue;
    f.resident_kb += kb;
    f.resident_by_name[CommandName(child)] += kb;
  }
  f.descriptors = OpenFileDescriptors(program);
  f.threads = ThreadCount(program);
  return f;
}

// The prefix of target `page` (from 1), and the path and query the server sees for it.
std::string Prefix(int page, const Options& options) {
  const bool silent = options.silent_every > 0 && page % options.silent_every == 0;
  return (silent ? "/silent?soak-" + std::to_string(page) + "&" : "/page/soak-" + std::to_string(page) + "?");
}
std::string Path(int page, const Options& options) { return Prefix(page, options) + kSite; }

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool Verdict(bool pass) {
  std::printf("  %s\n", pass ? "PASS" : "FAIL");
  return pass;
}

// Waits until the server has seen at least `count` requests; false after `seconds` without progress.
bool WaitForRequests(const LoopbackServer& server, std::size_t count, double seconds) {
  std::size_t seen = server.Requests().size();
  auto give_up = SteadyClock::now() + std::chrono::duration<double>(seconds);
  while (seen < count) {
    if (SteadyClock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::size_t now = server.Requests().size();
    if (now != seen) give_up = SteadyClock::now() + std::chrono::duration<double>(seconds);
    seen = now;
  }
  return true;
}

int Soak(const Options& options) {
  LoopbackServer server;
  const std::string root = MakeTemporaryFolder("tav-soak");
  const std::string runtime = MakeTemporaryFolder("tav-soak-runtime");
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(a, ignored);
      fs::remove_all(b, ignored);
    }
  } cleanup{root, runtime};
  const char* kFolders[] = {"home", "config", "cache", "data", "state", "work"};
  for (const char* name : kFolders) fs::create_directory(root + "/" + name);
  std::string web;
  for (int i = 1; i <= options.pages; ++i) web += server.Url(Prefix(i, options)) + "\r\n";
  Write(root + "/work/web.txt", web);
  Write(root + "/work/site.txt", std::string(kSite) + "\r\n");

  char speed[32];
  std::snprintf(speed, sizeof speed, "%g", options.speed);
  SpawnedProgram tav({options.program, "--page-timeout", std::to_string(options.page_timeout)},
                     root + "/work",
                     {{"HOME", root + "/home"},
                      {"XDG_CONFIG_HOME", root + "/config"},
                      {"XDG_CACHE_HOME", root + "/cache"},
                      {"XDG_DATA_HOME", root + "/data"},
                      {"XDG_STATE_HOME", root + "/state"},
                      {"XDG_RUNTIME_DIR", runtime},
                      {"TAV_TEST_CLOCK_SPEED", speed}});
  if (!tav.start_error().empty()) {
    std::fprintf(stderr, "soak: cannot start %s: %s\n", options.program.c_str(), tav.start_error().c_str());
    return 2;
  }
  if (FindWindow(tav::kWindowTitle, 30).empty()) {
    std::fprintf(stderr, "soak: the window did not appear (is DISPLAY set?)\n");
    return 2;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));     // let the window settle at 0,0
  const bool clicked = ClickOnDisplay(8 + 300, 80 + 14) &&  // into the entry box
                       ClickOnDisplay(560 + 8, 440 + 8) &&  // Multi Site
                       ClickOnDisplay(376 + 50, 400 + 50);  // Start
  if (!clicked) {
    std::fprintf(stderr, "soak: xdotool failed\n");
    return 2;
  }
  const auto started = SteadyClock::now();

  // Figures are taken half a wait after a target was asked for, when its page has loaded and the
  // program sleeps.
  const auto half_wait = std::chrono::duration<double>(10.0 / options.speed);
  Figures early, late;
  std::vector<pid_t> processes;
  bool progressed = true;
  const int early_page = std::min(kEarlyPage, options.pages);
  for (int mark : {early_page, options.pages}) {
    progressed = progressed && WaitForRequests(server, static_cast<std::size_t>(mark), 30);
    if (!progressed) break;
    std::this_thread::sleep_for(half_wait);
    processes = DescendantsOf(tav.pid());
    (mark == options.pages ? late : early) = Measure(tav.pid());
  }
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
  // The finish page is the program's own; nothing more may be asked for after the last target.
  std::this_thread::sleep_for(std::chrono::duration<double>(40.0 / options.speed + 1.0));
  const std::vector<std::string> requests = server.Requests();
  ClickOnDisplay(592 + 66, 472 + 24);  // Exit
  const bool ended = tav.Ended(10);
  const std::string errors = tav.Errors(3);

  bool pass = true;
  std::printf("soak: %d pages at clock speed %g (a 20-second wait lasts %.3f s)\n", options.pages,
              options.speed, 20 / options.speed);
  if (options.silent_every > 0) {
    std::printf("  every %d. target never answers and is given up after %d s (%.3f s)\n",
                options.silent_every, std::max(options.page_timeout, 20),
                std::max(options.page_timeout, 20) / options.speed);
  }
  std::printf("  %zu requests in %.1f s, %.1f pages/s\n", requests.size(), seconds,
              static_cast<double>(requests.size()) / seconds);

  std::size_t in_order = 0;
  while (in_order < requests.size() && in_order < static_cast<std::size_t>(options.pages) &&
         requests[in_order] == Path(static_cast<int>(in_order) + 1, options)) {
    ++in_order;
  }
  std::printf("every target requested once, in order: %zu of %d in order, %zu requests in all (target %d)",
              in_order, options.pages, requests.size(), options.pages);
  const bool order_ok = in_order == static_cast<std::size_t>(options.pages) && requests.size() == in_order;
  if (!order_ok && in_order < requests.size()) {
    std::printf("; request %zu was %s", in_order + 1, requests[in_order].c_str());
  }
  pass = Verdict(order_ok) && pass;

  if (options.memory && progressed) {
    auto mb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
    const double ratio = static_cast<double>(late.resident_kb) / static_cast<double>(early.resident_kb);
    std::printf(
        "resident memory, program and the processes below it: %.1f MB after %d pages, %.1f MB after "
        "%d, ratio %.3f (target at most %.2f)",
        mb(early.resident_kb), early_page, mb(late.resident_kb), options.pages, ratio, kMemoryRatio);
    pass = Verdict(ratio <= kMemoryRatio) && pass;
    for (const auto& [name, kb] : late.resident_by_name) {
      const long before = early.resident_by_name.count(name) ? early.resident_by_name.at(name) : 0;
      std::printf("    %-16s %8.1f MB -> %8.1f MB\n", name.c_str(), mb(before), mb(kb));
    }
    std::printf(
        "open file descriptors of the program: %ld after %d pages, %ld after %d (target at most "
        "%ld + %ld)",
        early.descriptors, early_page, late.descriptors, options.pages, early.descriptors, kDescriptorSlack);
    pass = Verdict(late.descriptors <= early.descriptors + kDescriptorSlack) && pass;
    std::printf("threads of the program: %ld after %d pages, %ld after %d (target at most %ld + %ld)",
                early.threads, early_page, late.threads, options.pages, early.threads, kThreadSlack);
    pass = Verdict(late.threads <= early.threads + kThreadSlack) && pass;
  }

  std::printf("Exit ended the program within 10 s, status %d (target 0)", tav.status());
  pass = Verdict(ended && tav.status() == 0) && pass;

  std::vector<pid_t> left;
  const auto gone_by = SteadyClock::now() + std::chrono::seconds(5);
  do {
    left.clear();
    for (pid_t pid : processes) {
      if (Running(pid)) left.push_back(pid);
    }
    if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (!left.empty() && SteadyClock::now() < gone_by);
  std::printf("processes of the program left 5 s after it ended: %zu (target 0)", left.size());
  pass = Verdict(left.empty()) && pass;

  const auto warnings = WrongUseWarningsIn(errors);
  std::printf("toolkit warnings about signals, handlers or reference counts: %zu (target 0)",
              warnings.size());
  pass = Verdict(warnings.empty()) && pass;
  for (const auto& w : warnings) std::printf("    %s\n", w.c_str());

  std::size_t written = 0;
  for (const char* name : kFolders) {
    for (const auto& entry : EntriesBelow(root + "/" + name)) {
      if (std::string(name) == "work" && (entry == "web.txt" || entry == "site.txt")) continue;
      std::printf("    written: %s/%s\n", name, entry.c_str());
      ++written;
    }
  }
  std::printf("files written under HOME, the XDG folders and the working folder: %zu (target 0)", written);
  pass = Verdict(written == 0) && pass;

  std::printf("result: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      options.pages = std::atoi(argv[++i]);
    } else if (arg == "--speed" && i + 1 < argc) {
      options.speed = std::atof(argv[++i]);
    } else if (arg == "--silent-every" && i + 1 < argc) {
      options.silent_every = std::atoi(argv[++i]);
    } else if (arg == "--page-timeout" && i + 1 < argc) {
      options.page_timeout = std::atoi(argv[++i]);
    } else if (arg == "--no-memory") {
      options.memory = false;
    } else if (options.program.empty() && arg.rfind("--", 0) != 0) {
      options.program = fs::absolute(arg).string();  // the program starts in a folder of its own
    } else {
      options.program.clear();
      break;
    }
  }
  if (options.program.empty() || options.pages < 1 || options.speed <= 0 || options.silent_every < 0 ||
      options.page_timeout < 1) {
    std::fprintf(stderr,
                 "usage: soak_bench PATH/TO/tav_fastclock [--pages N] [--speed S] [--no-memory] "
                 "[--silent-every K] [--page-timeout SECONDS]\n");
    return 2;
  }
  try {
    return Soak(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "soak: %s\n", error.what());
    return 2;
  }
}
