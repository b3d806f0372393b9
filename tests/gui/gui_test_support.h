#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tav::testing {

// The private folders of one test process, made by the test main before GTK starts. HOME and the XDG
// folders point into `root`, so a test can see every file the toolkit or the browser writes.
struct TestFolders {
  std::string root;
  std::string home;         // $HOME, with .cache (XDG_CACHE_HOME) and Downloads already made, as on a desktop
  std::string config;       // XDG_CONFIG_HOME
  std::string data;         // XDG_DATA_HOME
  std::string runtime;      // XDG_RUNTIME_DIR, where the web process sandbox keeps its runtime files
  std::string opened_link;  // where the stand-in default browser writes the arguments it was given
};
const TestFolders& Folders();

// Makes the folders, points the environment at them and installs a stand-in default browser for http
// and https (a script that writes its arguments to `opened_link`). Called once, before GTK starts.
void PrepareTestFolders();
// Removes the folders at the end of the test process.
void RemoveTestFolders();

// Runs the default main loop until `done` returns true or `timeout_seconds` pass; returns `done()`.
// Sleeps in poll() between events, waking every few milliseconds to look at `done`.
bool WaitUntil(const std::function<bool()>& done, double timeout_seconds);
// Runs the default main loop for `seconds`.
void RunFor(double seconds);

// GTK's top-level windows of this process (dialogs included).
int ToplevelWindowCount();

// Every regular file under `folder`, recursively, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& folder);

// The WebKitWebProcess processes started by this process (through the sandbox's bwrap processes).
std::vector<pid_t> WebProcessesOfThisProcess();

// A real mouse click at screen coordinates, through xdotool (the window sits at 0,0 without a window
// manager). Returns false if xdotool failed.
bool ClickAt(int x, int y);

}  // namespace tav::testing
