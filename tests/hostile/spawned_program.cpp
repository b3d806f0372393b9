/*
 * Runs a program as a child process and observes it through a pipe, xdotool, Xlib and /proc. The
 * constructor merges the environment, spawns the child and starts a reader thread, which gathers
 * stderr under a mutex while the caller polls for the end. Reaping the child clears the stored pid
 * and fixes the exit status or signal; only after that does asking for the errors wait for the
 * pipe to close. The free functions keep no state: the window helpers run one command or X
 * connection per call, and the process helpers read /proc afresh, so each answer is a snapshot.
 */
#include "tests/hostile/spawned_program.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tav::testing {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The result points into the strings' own buffers, so the vector must outlive it and stay
// unchanged until the spawn call returns. The closing null marks the end of the array for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The text of a small file, or what could be read of it. Files in /proc vanish with their process at
// any moment, which the C library reports as a read error; streams would throw instead.
std::string FileText(const fs::path& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "re")) {
    char buffer[4096];
    // Reads until nothing more comes instead of asking for the size first, because files in /proc
    // report a size of 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// The value of a "Name:\tvalue" line of /proc/PID/status, or -1.
long StatusField(pid_t pid, const std::string& name) {
  std::istringstream lines(FileText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(lines, line);) {
    // The colon is part of the comparison, so a name cannot match a longer one that begins alike.
    // atol skips the blanks and stops at the unit: "VmRSS:  5120 kB" gives 5120.
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return -1;
}

// Parent pid and state of a process from /proc/PID/stat; false if it is gone.
bool ParentAndState(pid_t pid, pid_t& parent, char& state) {
  const std::string stat = FileText("/proc/" + std::to_string(pid) + "/stat");
  // "pid (comm) state ppid …": comm may hold spaces and parentheses, so look for the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  // For "42 (a) b) S 7 1" the rest is " S 7 1", which gives state S and parent 7. If either field
  // is missing the stream fails, and so does the function.
  std::istringstream rest(stat.substr(close + 1));
  rest >> state >> parent;
  return static_cast<bool>(rest);
}

}  // namespace

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv, const std::string& working_folder,
                               const std::map<std::string, std::string>& environment,
                               const std::vector<std::string>& unset) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto equals = entry.find('=');
    if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) merged[name] = value;
  // Removal comes last, so a name that is in both `environment` and `unset` ends up absent.
  for (const auto& name : unset) merged.erase(name);
  std::vector<std::string> env_strings, arg_strings(argv);
  for (const auto& [name, value] : merged) env_strings.push_back(name + "=" + value);
  auto args = Pointers(arg_strings);
  auto envp = Pointers(env_strings);
  GError* error = nullptr;
  GPid pid = 0;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would put a process in between, and waitpid in Ended()
  // could not collect the status. PATH is not searched for argv[0], and stdout stays that of this
  // process.
  if (!g_spawn_async_with_pipes(working_folder.c_str(), args.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD,
                                nullptr, nullptr, &pid, nullptr, nullptr, &stderr_, &error)) {
    start_error_ = error->message;
    g_error_free(error);
    // pid_ is still 0 and no reader runs, so Ended() returns true at once and the destructor has
    // nothing to kill or join.
    return;
  }
  pid_ = pid;
  reader_ = std::thread([this] { Read(); });
}

SpawnedProgram::~SpawnedProgram() {
  if (pid_ > 0 && !Ended(0)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The reader must be joined before the descriptor is closed; otherwise it could poll a number
  // that has been closed or reused.
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (stderr_ >= 0) close(stderr_);
}

// Runs on the reader thread. The poll times out every 100 ms so that stop_ is noticed even while a
// grandchild holds the pipe open without writing; a plain read would block the destructor's join.
void SpawnedProgram::Read() {
  char buffer[4096];
  while (!stop_) {
    pollfd ready{stderr_, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(stderr_, buffer, sizeof buffer);
    if (n <= 0) break;
    if (write(STDERR_FILENO, buffer, static_cast<size_t>(n)) < 0) {
      // Our own stderr is gone; keep the text all the same.
    }
    std::lock_guard lock(mutex_);
    errors_.append(buffer, static_cast<size_t>(n));
  }
  // Set after the last append, so an Errors() call that sees it returns the complete text.
  closed_ = true;
}

// Checks at least once, so Ended(0) is a single look without waiting for the child.
bool SpawnedProgram::Ended(double seconds) {
  if (pid_ <= 0) return true;
  const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
  do {
    int wait_status = 0;
    if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
      // A reaped pid may be given to another process, so it is forgotten here; later calls return
      // true and the results stay. An exit with 3 leaves status 3 and signal 0, an end by SIGTERM
      // leaves -1 and 15.
      pid_ = 0;
      status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
      signal_ = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (SteadyClock::now() < end);
  return false;
}

std::string SpawnedProgram::Errors(double seconds) {
  const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
  // While the program runs pid_ is not 0, so the text so far is returned without waiting. Call
  // Ended() first to get the last lines.
  while (pid_ == 0 && !closed_ && SteadyClock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::lock_guard lock(mutex_);
  return errors_;
}

bool RunCommand(const std::vector<std::string>& argv, std::string* output) {
  std::vector<std::string> strings(argv);
  auto args = Pointers(strings);
  gchar* out = nullptr;
  gint wait_status = 0;
  const gboolean spawned = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                        output ? &out : nullptr, nullptr, &wait_status, nullptr);
  if (output) *output = out ? out : "";
  g_free(out);
  // wait_status stays 0 when the spawn fails, which would look like success, so `spawned` is
  // tested first.
  return spawned && g_spawn_check_wait_status(wait_status, nullptr);
}

std::string FindWindow(const std::string& title, double seconds) {
  const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
  do {
    std::string found;
    if (RunCommand({"xdotool", "search", "--onlyvisible", "--name", title}, &found) && !found.empty()) {
      // xdotool prints one id per line; with several matches the first is taken. It reads the
      // title as a regular expression, so a dot matches any character.
      return found.substr(0, found.find('\n'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (SteadyClock::now() < end);
  return "";
}

bool ClickOnDisplay(int x, int y) {
  return RunCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool TypeOnDisplay(const std::string& text) { return RunCommand({"xdotool", "type", "--delay", "20", text}); }

// The id must be a decimal number as FindWindow gives it; std::stoul throws on "". True means that
// the event was sent, not that the window has closed.
bool CloseWindowOnDisplay(const std::string& window_id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window_id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  // Closing the connection also flushes the queued event, so no separate XFlush is needed.
  XCloseDisplay(display);
  return sent != 0;
}

// Entries are separated by NUL bytes and split at their first '=', so "B=x=y" gives B the value
// "x=y".
std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
  std::map<std::string, std::string> environment;
  const std::string text = FileText("/proc/" + std::to_string(pid) + "/environ");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    const auto equals = entry.find('=');
    if (equals != std::string::npos) environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    start = end + 1;
  }
  return environment;
}

// One pass over /proc maps parents to children, then a walk from `root` collects those below it,
// without `root` itself. With 11 and 12 under 10, and 13 under 11, the result for 10 is 11, 12,
// 13. A process whose parent has ended hangs under another one and is no longer found through the
// old parent.
std::vector<pid_t> DescendantsOf(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    // /proc also holds entries such as "meminfo", on which std::stol would throw.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    pid_t parent = 0;
    char state = 0;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (ParentAndState(pid, parent, state)) children[parent].push_back(pid);
  }
  std::vector<pid_t> found, queue{root};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    for (pid_t child : children[pid]) {
      found.push_back(child);
      queue.push_back(child);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<pid_t> WebProcessesBelow(pid_t pid) {
  std::vector<pid_t> found;
  for (pid_t child : DescendantsOf(pid)) {
    if (CommandName(child) == "WebKitWebProces") found.push_back(child);  // cut to 15 characters
  }
  return found;
}

std::string CommandName(pid_t pid) {
  std::string name = FileText("/proc/" + std::to_string(pid) + "/comm");
  // The kernel ends the name with a newline, which would defeat the comparison in
  // WebProcessesBelow.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

bool Running(pid_t pid) {
  pid_t parent = 0;
  char state = 0;
  // A zombie keeps its entry in /proc until its parent reaps it, so the entry alone does not prove
  // that the process runs.
  return ParentAndState(pid, parent, state) && state != 'Z' && state != 'X';
}

long ResidentKilobytes(pid_t pid) { return StatusField(pid, "VmRSS"); }

long ThreadCount(pid_t pid) { return StatusField(pid, "Threads"); }

long OpenFileDescriptors(pid_t pid) {
  std::error_code error;
  long count = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++count;
  }
  // An error before the first entry gives -1; one midway, as when the process ends during the
  // count, gives the number reached so far.
  return error && count == 0 ? -1 : count;
}

std::string MakeTemporaryFolder(const std::string& name_prefix) {
  std::string pattern = (fs::temp_directory_path() / (name_prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X in place, so `pattern` then holds the real path. Removing the
  // folder is up to the caller.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
  return pattern;
}

std::set<std::string> EntriesBelow(const std::filesystem::path& folder) {
  std::set<std::string> entries;
  std::error_code ignored;
  // A folder that cannot be opened gives an empty set. Links to folders are listed but not
  // followed.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    entries.insert(it->path().lexically_relative(folder).string());
  }
  return entries;
}

std::vector<std::string> ForeignLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream stream(errors);
  for (std::string line; std::getline(stream, line);) {
    // rfind with position 0 tests only the beginning: "tav: x" is dropped, while "warning: tav: x"
    // is kept.
    if (!line.empty() && line.rfind("tav: ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace tav::testing
