#pragma once

// The built program as a separate process, for tests and benchmarks that drive it from outside: start
// it, click and type at its window with xdotool, look at it and its children in /proc.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tav::testing {

// A program started in `working_folder` with the environment of this process changed by
// `environment` (name -> value) and without the variables named in `unset`. What it writes to stderr
// is copied to this process's stderr and kept. It is killed if it is still running when this object
// goes.
class SpawnedProgram {
 public:
  SpawnedProgram(const std::vector<std::string>& argv, const std::string& working_folder,
                 const std::map<std::string, std::string>& environment,
                 const std::vector<std::string>& unset = {});
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // Empty if the program started; else why not.
  const std::string& start_error() const { return start_error_; }
  // The program's process id while it runs, else 0.
  pid_t pid() const { return pid_; }
  // Whether the program has ended within `seconds`.
  bool Ended(double seconds);
  // Its exit status once it has ended, or -1 if a signal ended it.
  int status() const { return status_; }
  // The signal that ended it, or 0 if none did.
  int end_signal() const { return signal_; }
  // What it has written to stderr so far. After it has ended, waits up to `seconds` for the last of it
  // (its children may hold stderr open a little longer).
  std::string Errors(double seconds = 0);

 private:
  void Read();

  pid_t pid_ = 0;
  int status_ = -1;
  int signal_ = 0;
  int stderr_ = -1;
  std::string start_error_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::string errors_;
  std::thread reader_;
};

// Runs a command to its end; returns whether it exited with 0. Its stdout goes to `output` if given.
bool RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// The X window id of a visible window with this title, waiting up to `seconds` for it; "" if none.
std::string FindWindow(const std::string& title, double seconds);
// A mouse click and typing on the display, through xdotool. Without a window manager, windows sit at
// 0,0, so window coordinates are screen coordinates.
bool ClickOnDisplay(int x, int y);
bool TypeOnDisplay(const std::string& text);
// Asks the window to close, as a window manager does when the user closes it (WM_DELETE_WINDOW).
bool CloseWindowOnDisplay(const std::string& window_id);

// The environment of a process, name -> value, from /proc (empty if it is gone).
std::map<std::string, std::string> EnvironmentOf(pid_t pid);

// Every process below `pid` (children, their children, …), from /proc.
std::vector<pid_t> DescendantsOf(pid_t pid);
// The WebKitWebProcess processes among them.
std::vector<pid_t> WebProcessesBelow(pid_t pid);
// The command name of a process ("" if it is gone), as the kernel keeps it (at most 15 characters).
std::string CommandName(pid_t pid);
// Whether the process exists and is no zombie.
bool Running(pid_t pid);
// Resident memory in kB (VmRSS), threads, and open file descriptors of one process; -1 if it is gone.
long ResidentKilobytes(pid_t pid);
long ThreadCount(pid_t pid);
long OpenFileDescriptors(pid_t pid);

// A new folder under the temporary folder, mode 0700; throws std::runtime_error if it cannot be made.
std::string MakeTemporaryFolder(const std::string& name_prefix);

// Every file and folder below `folder`, relative to it.
std::set<std::string> EntriesBelow(const std::filesystem::path& folder);

// The lines of a program's stderr that it did not write itself (that do not begin with "tav: ").
std::vector<std::string> ForeignLines(const std::string& errors);

}  // namespace tav::testing
