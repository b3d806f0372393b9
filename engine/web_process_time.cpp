#include "engine/web_process_time.h"

#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "platform/glib_holders.h"

namespace tav {
namespace {

// How many processes below this one are looked at, at most: the sandbox nests a few per web process.
constexpr std::size_t kMostProcesses = 256;
// How long one look at the processes serves: the watches of all views that tick at the same moment
// share it, rather than each walking the whole tree again.
constexpr gint64 kLookServesMicroseconds = G_USEC_PER_SEC / 10;
// The engine's web process as /proc names it: its command, cut to 15 characters.
constexpr const char* kWebProcessCommand = "WebKitWebProces";

std::string ReadProcFile(const std::string& path) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return "";
  const GCharPtr text(raw);
  return {text.get(), length};
}

// The command of the process whose /proc stat line is `stat`, or "" where the line is not one.
std::string CommandOf(const std::string& stat) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return stat.substr(open + 1, close - open - 1);
}

// The user and system time of the process whose /proc stat line is `stat`, in clock ticks, and the
// time it started.
bool ProcessTicks(const std::string& stat, unsigned long long& ticks, unsigned long long& start) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size()) return false;
  // After the name: the state (field 3), fields 4 to 13, then utime and stime (14 and 15).
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int n = 3; n < 14 && fields >> field; ++n) {
  }
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (!(fields >> user >> system)) return false;
  ticks = user + system;
  // Then fields 16 to 21, and the start time.
  for (int n = 16; n < 22 && fields >> field; ++n) {
  }
  if (!(fields >> start)) start = 0;
  return true;
}

double Seconds(unsigned long long ticks) {
  static const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<double>(ticks) / ticks_per_second;
}

// The processes started by the threads of process `pid`.
void AddChildren(const std::string& pid, std::vector<std::string>& below) {
  const std::string folder = "/proc/" + pid + "/task";
  if (GDir* tasks = g_dir_open(folder.c_str(), 0, nullptr)) {
    for (const char* task = g_dir_read_name(tasks); task != nullptr; task = g_dir_read_name(tasks)) {
      std::istringstream children(ReadProcFile(folder + "/" + task + "/children"));
      for (std::string child; children >> child;) below.push_back(child);
    }
    g_dir_close(tasks);
  }
}

// One walk down the tree. The engine's own processes start none, and they have many threads, so
// their children are not looked for: only this process's and the sandbox's.
std::vector<WebProcessTime> LookAtTheWebProcesses() {
  std::vector<WebProcessTime> found;
  std::vector<std::string> below = {std::to_string(getpid())};
  AddChildren(below.front(), below);
  for (std::size_t i = 1; i < below.size() && i < kMostProcesses; ++i) {
    const std::string stat = ReadProcFile("/proc/" + below[i] + "/stat");
    const std::string command = CommandOf(stat);
    unsigned long long ticks = 0;
    unsigned long long start = 0;
    if (command == kWebProcessCommand) {
      if (ProcessTicks(stat, ticks, start)) found.push_back({std::stoi(below[i]), Seconds(ticks), start});
    } else if (command.compare(0, 6, "WebKit") != 0) {
      AddChildren(below[i], below);
    }
  }
  return found;
}

}  // namespace

const std::vector<WebProcessTime>& WebProcessesBelowThisProgram() {
  static gint64 looked_at = 0;
  static std::vector<WebProcessTime> found;
  const gint64 now = g_get_monotonic_time();
  if (looked_at == 0 || now - looked_at >= kLookServesMicroseconds) {
    found = LookAtTheWebProcesses();
    looked_at = now;
  }
  return found;
}

double WebProcessesProcessorSeconds() {
  const std::vector<WebProcessTime>& found = WebProcessesBelowThisProgram();
  if (found.empty()) return -1;
  double seconds = 0;
  for (const WebProcessTime& process : found) seconds += process.seconds;
  return seconds;
}

double WebProcessProcessorSeconds(int pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  unsigned long long ticks = 0;
  unsigned long long start = 0;
  if (CommandOf(stat) != kWebProcessCommand || !ProcessTicks(stat, ticks, start)) return -1;
  return Seconds(ticks);
}

}  // namespace tav
