#pragma once

// What the benchmarks that drive the real program share: child processes and their trees, a virtual
// display, a loopback HTTP server that notes when each request came and when its answer had gone, the
// program's counters in /proc, and the clicks and keystrokes of a user, through xdotool.
//
// Every wait here is bounded in time, and every child is ended by the object that started it.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/window_title.h"

namespace tav::bench {

// Seconds on the monotonic clock.
double Now();
void SleepFor(double seconds);

double Median(std::vector<double> values);

// A folder of its own under the temporary folder, removed with everything in it at destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Makes `relative` (and its parents) inside the folder and returns its full path.
  std::string Make(const std::string& relative, unsigned mode = 0755) const;
  // Writes `text` to the file `relative` inside the folder and returns its full path.
  std::string Write(const std::string& relative, const std::string& text) const;

 private:
  std::string path_;
};

// The environment of a child: this process's own with some variables set and some removed.
using Environment = std::map<std::string, std::optional<std::string>>;

// A child process. Ends it and every process it started (by its pid and start time, so that a pid the
// system has given to somebody else since is left alone) at destruction at the latest.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const Environment& environment, const std::string& folder,
          const std::string& log_file);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  // Waits up to `timeout` seconds for the child to end by itself; true if it did.
  bool WaitForExit(double timeout);
  // SIGTERM to the child, SIGKILL after `grace` seconds, then the same to what is left of its tree.
  void Stop(double grace = 3.0);
  // SIGKILL to the child's process group at once, as a machine going down or an OOM killer would end
  // it, then to what of its tree was outside the group; waits up to `grace` seconds for the child to
  // go. Returns how many processes of the tree had left the group.
  std::size_t KillGroup(double grace = 10.0);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a short command to its end (at most `timeout` seconds) and returns its standard output, or
// nothing if it failed or took too long.
std::optional<std::string> RunCommand(const std::vector<std::string>& argv, const Environment& environment,
                                      double timeout = 10.0);

// An Xvfb server on a display number that was free, 1024x768 at 24 bits.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& log_file);
  ~VirtualDisplay();

  const std::string& name() const { return name_; }  // ":N"

 private:
  std::unique_ptr<Process> server_;
  std::string name_;
};

// The screen of a display, read pixel by pixel.
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& display);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // How many pixels of the whole screen have exactly each of `colours` (0xRRGGBB), in that order.
  std::vector<long> CountColours(const std::vector<std::uint32_t>& colours);

 private:
  void* display_ = nullptr;
};

// A request the loopback server answered: its path and query, and when (on Now()) its head had arrived
// and its answer had been handed to the system in full.
struct Request {
  std::string path;
  double arrived = 0;
  double sent = 0;
};

// An HTTP server on 127.0.0.1 and a port the system picked, on threads of its own. Every path is a small
// HTML page titled with it, /favicon.ico a 404. Each answer closes its connection.
class TimedServer {
 public:
  TimedServer();
  ~TimedServer();
  TimedServer(const TimedServer&) = delete;
  TimedServer& operator=(const TimedServer&) = delete;

  std::string Url(const std::string& path) const;
  std::vector<Request> Requests() const;
  // Waits up to `timeout` seconds until `count` requests whose path begins with `prefix` have been
  // answered; returns them.
  std::vector<Request> WaitForRequests(const std::string& prefix, std::size_t count, double timeout) const;

 private:
  void Serve();
  void Answer(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<int> open_;
  std::vector<std::thread> handlers_;
  std::thread thread_;
};

// From /proc: the user and system time of a whole process (all its threads, living and ended), in
// seconds, and that of its ended children it has waited for (with theirs); the voluntary and
// involuntary context switches of its main thread; its start time in clock ticks after boot; its parent.
struct ProcessSample {
  bool alive = false;
  double cpu = 0;
  double children_cpu = 0;
  long long switches = 0;
  unsigned long long start = 0;
  pid_t parent = 0;
  std::string name;
};
ProcessSample Sample(pid_t pid);
// The context switches of each thread of a process that is alive now, by thread id.
std::map<pid_t, long long> ThreadSwitches(pid_t pid);

// Every process below `root` (children, their children and so on), found through the parent of each.
std::vector<pid_t> Descendants(pid_t root);

// Resident memory of a process, from /proc/PID/smaps_rollup, in kB: proportional (shared pages divided
// among the processes that map them) and plain.
struct Memory {
  long pss = 0;
  long rss = 0;
};
Memory MemoryOf(pid_t pid);
// The same, summed over `root` and every process below it.
Memory MemoryOfTree(pid_t root);

// A user at the display, through xdotool.
class Desktop {
 public:
  explicit Desktop(std::string display) : display_(std::move(display)) {}

  // Waits up to `timeout` seconds for a window whose title contains `title`.
  bool WaitForWindow(const std::string& title, double timeout) const;
  bool Click(int x, int y) const;
  bool Type(const std::string& text) const;

 private:
  std::string display_;
};

// A folder with the program's lists and private XDG folders for one run of a program under test.
struct RunFolder {
  explicit RunFolder(const std::string& name) : temp(name) {}
  TempFolder temp;
  // The environment of a program started in this folder on `display`: HOME and the XDG folders inside.
  Environment ProgramEnvironment(const std::string& display) const;
};

// The colours of the bottom table of the intro page: its cells are the page's last paint.
inline constexpr std::uint32_t kIntroDarkCell = 0x255C41;
inline constexpr std::uint32_t kIntroLightCell = 0x54C88E;
// Whether the intro page's bottom table is on the screen, drawn in full.
bool IntroPageShown(ScreenReader& screen);

// Where the program's window has its controls (it opens at 0,0 without a window manager).
inline constexpr int kText1X = 8 + 300, kText1Y = 80 + 14;
inline constexpr int kStartX = 376 + 50, kStartY = 400 + 50;

// Starts a single-site run the way a user does: clicks into the entry box (which clears the hint),
// types `site` and clicks Start. Waits for the window and the intro page first. False if a step failed.
bool StartSingleSiteRun(const Desktop& desktop, ScreenReader& screen, const std::string& site,
                        double timeout);

// What a client sent up to the end of its request's head (at most 64 kB), or less if it closed first.
std::string ReadRequestHead(int connection);

}  // namespace tav::bench
