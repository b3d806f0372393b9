#include "process/engine_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tav {
namespace {

namespace fs = std::filesystem;

// Through the system calls themselves: the C library's header for them declares no C linkage.
int OpenHandle(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
void Signal(int handle, int signal) { ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0u); }

std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// The processes that the threads of `pid` started.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ignored;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks, ignored)) {
    std::istringstream ids(ReadProcFile((task.path() / "children").string()));
    for (long id = 0; ids >> id;) children.push_back(static_cast<pid_t>(id));
  }
  return children;
}

// The state letter and the parent of a process, from "pid (command) state ppid …"; false when it is gone.
bool StateAndParent(pid_t pid, char& state, pid_t& parent) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return false;
  std::istringstream rest(stat.substr(name_end + 1));
  long parent_id = 0;
  if (!(rest >> state >> parent_id)) return false;
  parent = static_cast<pid_t>(parent_id);
  return true;
}

// The sandbox's launcher and the engine's processes that run outside it (the network process, and
// every process of the engine where the sandbox is off), by the name the kernel keeps.
bool IsEngineProcess(pid_t pid) {
  std::string name = ReadProcFile("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name == "bwrap" || name.compare(0, 6, "WebKit") == 0;
}

// A handle on the process `pid` as long as it is the child of `parent`: taken first, then the parent
// checked, so that an id that was reaped and given to another process meanwhile is not taken for the
// child. -1 otherwise.
int HandleOnChild(pid_t pid, pid_t parent) {
  const int handle = OpenHandle(pid);
  if (handle < 0) return -1;
  char state = 0;
  pid_t found_parent = 0;
  if (!StateAndParent(pid, state, found_parent) || found_parent != parent) {
    ::close(handle);
    return -1;
  }
  return handle;
}

struct Process {
  pid_t pid;
  int handle;
};

// Whether the process has stopped, or ended.
bool StoppedOrEnded(pid_t pid) {
  char state = 0;
  pid_t parent = 0;
  return !StateAndParent(pid, state, parent) || state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

}  // namespace

// The sandbox's launcher binds the web process to the sandbox's first process, not to itself: a
// launcher ended alone would leave the two running. So the launchers are stopped first, and then each
// with everything below it ended: what a stopped launcher started is all there is to find, and the end
// of the sandbox's first process ends every process inside the sandbox.
void EndEngineProcesses(double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const pid_t self = ::getpid();
  std::vector<Process> tree;
  for (pid_t child : ChildrenOf(self)) {
    if (!IsEngineProcess(child)) continue;
    const int handle = HandleOnChild(child, self);
    if (handle < 0) continue;
    Signal(handle, SIGSTOP);
    tree.push_back({child, handle});
  }
  const Clock::time_point stop_deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(200));
  while (!std::all_of(tree.begin(), tree.end(), [](const Process& one) { return StoppedOrEnded(one.pid); }) &&
         Clock::now() < stop_deadline) {
    ::usleep(2'000);
  }
  for (std::size_t i = 0; i < tree.size() && tree.size() < 256; ++i) {
    for (pid_t below : ChildrenOf(tree[i].pid)) {
      const int handle = HandleOnChild(below, tree[i].pid);
      if (handle >= 0) tree.push_back({below, handle});
    }
  }
  // The deepest first, so that nothing is left without its parent before it has its signal.
  for (auto one = tree.rbegin(); one != tree.rend(); ++one) Signal(one->handle, SIGKILL);

  // A handle becomes readable when its process has ended.
  std::vector<pollfd> running;
  running.reserve(tree.size());
  for (const Process& one : tree) running.push_back({one.handle, POLLIN, 0});
  while (!running.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    const int ready = ::poll(running.data(), running.size(), static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::erase_if(running, [](const pollfd& one) { return one.revents != 0; });
  }
  for (const Process& one : tree) ::close(one.handle);
}

}  // namespace tav
