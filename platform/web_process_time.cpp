#include "platform/web_process_time.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "platform/glib_holders.h"

namespace tav {
namespace {

// How many processes below this one are looked at, at most: the sandbox nests a few per web process.
constexpr std::size_t kMostProcesses = 256;

std::string ReadProcFile(const std::string& path) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return "";
  const GCharPtr text(raw);
  return {text.get(), length};
}

// The user and system time of the process whose /proc stat line is `stat`, in clock ticks, when its
// command is the engine's web process.
bool WebProcessTicks(const std::string& stat, unsigned long long& ticks) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size() ||
      stat.compare(open + 1, close - open - 1, "WebKitWebProces") != 0) {
    return false;
  }
  // After the name: the state (field 3), fields 4 to 13, then utime and stime (14 and 15).
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int n = 3; n < 14 && fields >> field; ++n) {
  }
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (!(fields >> user >> system)) return false;
  ticks = user + system;
  return true;
}

}  // namespace

double WebProcessesProcessorSeconds() {
  static const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  double seconds = -1;
  std::vector<std::string> below = {std::to_string(getpid())};
  for (std::size_t i = 0; i < below.size() && i < kMostProcesses; ++i) {
    const std::string folder = "/proc/" + below[i] + "/task";
    if (GDir* tasks = g_dir_open(folder.c_str(), 0, nullptr)) {
      for (const char* task = g_dir_read_name(tasks); task != nullptr; task = g_dir_read_name(tasks)) {
        std::istringstream children(ReadProcFile(folder + "/" + task + "/children"));
        for (std::string child; children >> child;) below.push_back(child);
      }
      g_dir_close(tasks);
    }
    unsigned long long ticks = 0;
    if (i > 0 && WebProcessTicks(ReadProcFile("/proc/" + below[i] + "/stat"), ticks)) {
      seconds = std::max(seconds, 0.0) + static_cast<double>(ticks) / ticks_per_second;
    }
  }
  return seconds;
}

}  // namespace tav
