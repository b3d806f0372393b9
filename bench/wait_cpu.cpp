// What the program takes from the machine while it waits between two pages. Starts the real program on a
// virtual display in a folder whose web.txt points at a loopback server, starts a single-site run with
// the mouse and the keyboard as a user does, and in the middle of the first 20-second wait measures over
// 10 seconds, from /proc:
//   - the processor time of the program's process (all its threads), as a share of one core;
//   - its wake-ups: the voluntary and involuntary context switches of its main thread (the event loop),
//     per second; those of all its threads together are shown beside them;
//   - the processor time of the web and network processes below it (through the sandbox's bwrap).
// Three times: (a) as the program starts by default, with GTK's default settings (GSK_RENDERER unset:
// the program picks the cairo renderer itself when the machine has no graphics processor, as under
// Xvfb here); (b) with the cairo renderer and no caret blink (gtk-cursor-blink=false in a settings.ini
// of the run's own XDG_CONFIG_HOME); (c) with GSK_RENDERER=gl forced, for comparison only: the GL
// renderer that GTK picks on its own, here drawing through Mesa's software rasterizer. Then, also for
// comparison, a wait that polls the event loop without sleeping (g_main_context_iteration(nullptr,
// FALSE) in a loop, in a process with a GTK window), measured the same way. The target applies to (a)
// and (b).
//
// Usage: wait_cpu [path/to/tav]   (default: the tav of this build tree). Takes about a minute and a half.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace tav::bench {
namespace {

constexpr double kWindow = 10.0;       // seconds measured
constexpr double kIntoTheWait = 5.0;   // seconds after the request before measuring starts
constexpr double kProgramWait = 20.0;  // the program's wait after each page
constexpr double kCpuTarget = 1.0;     // % of one core
constexpr double kWakeUpTarget = 5.0;  // per second
constexpr const char* kBusyTitle = "busy-poll wait";

struct Figures {
  double seconds = 0;
  double cpu_percent = 0;
  double wake_ups = 0;                          // main thread, per second
  double all_thread_switches = 0;               // every thread, per second
  std::map<std::string, double> child_percent;  // by process name
  bool stayed_in_wait = true;
};

// Measures `pid` and the processes below it over kWindow seconds from now.
Figures Measure(pid_t pid) {
  struct ChildStart {
    unsigned long long start;
    double cpu;
  };
  std::map<pid_t, ChildStart> children_before;
  for (pid_t child : Descendants(pid)) {
    const ProcessSample sample = Sample(child);
    if (sample.alive) children_before[child] = {sample.start, sample.cpu};
  }
  const ProcessSample before = Sample(pid);
  const auto threads_before = ThreadSwitches(pid);
  const double begin = Now();
  SleepFor(kWindow);
  const ProcessSample after = Sample(pid);
  const auto threads_after = ThreadSwitches(pid);
  const double end = Now();

  Figures figures;
  figures.seconds = end - begin;
  figures.cpu_percent = (after.cpu - before.cpu) / figures.seconds * 100;
  figures.wake_ups = static_cast<double>(after.switches - before.switches) / figures.seconds;
  long long thread_switches = 0;
  for (const auto& [thread, switches] : threads_after) {
    const auto known = threads_before.find(thread);
    thread_switches += switches - (known != threads_before.end() ? known->second : 0);
  }
  figures.all_thread_switches = static_cast<double>(thread_switches) / figures.seconds;
  for (pid_t child : Descendants(pid)) {
    const ProcessSample sample = Sample(child);
    if (!sample.alive) continue;
    const auto known = children_before.find(child);
    const double used = known != children_before.end() && known->second.start == sample.start
                            ? sample.cpu - known->second.cpu
                            : sample.cpu;
    figures.child_percent[sample.name] += used / figures.seconds * 100;
  }
  return figures;
}

std::string ChildSummary(const Figures& figures) {
  double total = 0;
  std::string parts;
  for (const auto& [name, percent] : figures.child_percent) {
    total += percent;
    char part[128];
    std::snprintf(part, sizeof part, "%s%s %.2f %%", parts.empty() ? "" : ", ", name.c_str(), percent);
    parts += part;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %% (", total);
  return text + parts + ")";
}

// One run of the program, measured twice: kIntoTheWait seconds into the wait after the first page
// (which follows the user's typing and clicks) and as long into the wait after the second one (as every
// later step of a long run). `no_blink` switches the caret blink off in the run's settings.ini;
// `renderer` is GSK_RENDERER, or empty.
std::vector<Figures> MeasureProgram(const std::string& tav, const VirtualDisplay& display,
                                    TimedServer& server, const std::string& label,
                                    const std::string& renderer, bool no_blink, const std::string& log_file) {
  RunFolder folder("tav-wait-cpu");
  const std::string prefix = "/" + label + "/";
  std::string web;
  for (int i = 1; i <= 3; ++i) web += server.Url(prefix + std::to_string(i) + "/") + "\r\n";
  folder.temp.Write("web.txt", web);
  folder.temp.Write("site.txt", "example.com\r\n");
  Environment environment = folder.ProgramEnvironment(display.name());
  if (!renderer.empty()) environment["GSK_RENDERER"] = renderer;
  if (no_blink) folder.temp.Write("config/gtk-4.0/settings.ini", "[Settings]\ngtk-cursor-blink=false\n");

  Process program({tav}, environment, folder.temp.path(), log_file);
  ScreenReader screen(display.name());
  Desktop desktop(display.name());
  if (!StartSingleSiteRun(desktop, screen, "example.com", 60)) {
    throw std::runtime_error("the run did not start (" + label + "); see " + log_file);
  }
  std::vector<Figures> waits;
  for (std::size_t step = 1; step <= 2; ++step) {
    const auto requests = server.WaitForRequests(prefix, step, kProgramWait + 10);
    if (requests.size() < step)
      throw std::runtime_error("request " + std::to_string(step) + " did not come (" + label + "); see " +
                               log_file);
    const double request = requests[step - 1].arrived;
    SleepFor(request + kIntoTheWait - Now());
    Figures figures = Measure(program.pid());
    // The window must have lain inside the wait: no next request yet, and the wait not yet over.
    figures.stayed_in_wait = server.WaitForRequests(prefix, step + 1, 0).size() == step &&
                             Now() < request + kProgramWait && program.Running();
    waits.push_back(figures);
  }
  program.Stop();
  return waits;
}

// The wait the program must not have: the event loop polled without sleeping, for `seconds`, in a
// process with a window.
int BusyPoll(double seconds) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), kBusyTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 744, 542);
  gtk_window_present(GTK_WINDOW(window));
  const double end = Now() + seconds;
  long long iterations = 0;
  while (Now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    ++iterations;
  }
  std::printf("%lld iterations\n", iterations);
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}

Figures MeasureBusyPoll(const std::string& self, const VirtualDisplay& display, const std::string& log_file) {
  RunFolder folder("tav-busy-poll");
  Process poller({self, "--busy-poll", std::to_string(kWindow + 4)},
                 folder.ProgramEnvironment(display.name()), folder.temp.path(), log_file);
  Desktop desktop(display.name());
  if (!desktop.WaitForWindow(kBusyTitle, 30))
    throw std::runtime_error("no busy-poll window; see " + log_file);
  SleepFor(1);
  Figures figures = Measure(poller.pid());
  poller.WaitForExit(10);
  return figures;
}

bool Met(const Figures& figures) {
  return figures.stayed_in_wait && figures.cpu_percent < kCpuTarget && figures.wake_ups <= kWakeUpTarget;
}

// `judged`: whether the target applies to these figures.
void Print(const char* name, const Figures& figures, bool judged) {
  std::printf(
      "  %s: main process %.2f %% of a core, %.1f wake-ups/s (main thread; threads alive at the end "
      "%.1f/s); web and network processes %s%s%s\n",
      name, figures.cpu_percent, figures.wake_ups, figures.all_thread_switches, ChildSummary(figures).c_str(),
      figures.stayed_in_wait ? "" : "  [the window left the wait: not valid]",
      !judged || Met(figures) ? "" : "  MISSED");
}

int Run(int argc, char* argv[]) {
  const std::string tav = std::filesystem::absolute(argc > 1 ? argv[1] : TAV_PROGRAM).string();
  TempFolder logs("tav-wait-cpu-logs");
  VirtualDisplay display(logs.path() + "/xvfb.log");
  TimedServer server;
  std::printf(
      "wait_cpu: %s on Xvfb %s; %.0f s measured from %.0f s into a %.0f s wait; target < %.0f %% of a core "
      "and <= %.0f wake-ups/s\n",
      tav.c_str(), display.name().c_str(), kWindow, kIntoTheWait, kProgramWait, kCpuTarget, kWakeUpTarget);
  std::fflush(stdout);

  // One run of the program: measured, then printed under `title`.
  auto measure = [&](const char* label, const std::string& renderer, bool no_blink, const char* title,
                     bool judged) {
    const auto waits =
        MeasureProgram(tav, display, server, label, renderer, no_blink, logs.path() + "/" + label + ".log");
    std::printf("%s\n", title);
    Print("first wait ", waits[0], judged);
    Print("second wait", waits[1], judged);
    std::fflush(stdout);
    return waits;
  };
  const auto standard = measure(
      "default", "", false,
      "(a) the program's default renderer (cairo without a graphics processor) and GTK's default settings",
      true);
  const auto cairo = measure("cairo", "cairo", true, "(b) GSK_RENDERER=cairo, gtk-cursor-blink=false", true);
  const auto gl = measure("gl", "gl", false,
                          "(c) GSK_RENDERER=gl forced, default settings (for comparison; no target)", false);
  const Figures busy = MeasureBusyPoll(std::filesystem::read_symlink("/proc/self/exe").string(), display,
                                       logs.path() + "/busy.log");
  std::printf(
      "busy-polling wait (g_main_context_iteration(nullptr, FALSE) in a loop, GTK window, default "
      "renderer): %.1f %% of a core, %.1f wake-ups/s (main thread)\n",
      busy.cpu_percent, busy.wake_ups);
  std::printf(
      "share of the busy-polling wait's processor time, first/second wait: (a) %.4f / %.4f, "
      "(b) %.4f / %.4f, (c) %.4f / %.4f\n",
      standard[0].cpu_percent / busy.cpu_percent, standard[1].cpu_percent / busy.cpu_percent,
      cairo[0].cpu_percent / busy.cpu_percent, cairo[1].cpu_percent / busy.cpu_percent,
      gl[0].cpu_percent / busy.cpu_percent, gl[1].cpu_percent / busy.cpu_percent);
  bool all_met = true;
  for (const auto* run : {&standard, &cairo}) {
    for (const auto& figures : *run) all_met = all_met && Met(figures);
  }
  std::printf("target: %s\n", all_met ? "met" : "MISSED");
  return all_met ? 0 : 1;
}
}  // namespace
}  // namespace tav::bench

int main(int argc, char* argv[]) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--busy-poll") return tav::bench::BusyPoll(std::atof(argv[2]));
    return tav::bench::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wait_cpu: %s\n", error.what());
    return 1;
  }
}
