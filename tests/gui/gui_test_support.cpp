/*
 * Gives GUI tests a private set of folders, a way to let the main loop run while they wait, and
 * views of windows, files and processes from outside the widgets. PrepareTestFolders fills one
 * shared folder record and points the environment at it, so it has to run before GLib or GTK looks
 * up user folders, which GLib caches on first use. WaitUntil and RunFor both drive the default
 * main context through IterateOnce, so callbacks run inside these waits.
 */
#include "tests/gui/gui_test_support.h"

#include <gtk/gtk.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/glib_holders.h"

namespace tav::testing {
namespace {

namespace fs = std::filesystem;

TestFolders& MutableFolders() {
  static TestFolders folders;
  return folders;
}

// The mode is set separately because create_directories is subject to the umask. It applies to the
// last folder of the path; parents made on the way keep the default mode.
void MakeFolder(const std::string& path, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(path);
  fs::permissions(path, perms);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

gboolean WakeUp(gpointer) { return G_SOURCE_REMOVE; }

// The iteration blocks until some source is ready, and the timeout source bounds that wait.
// Another event can end it sooner, so callers must recheck their condition or clock.
void IterateOnce(int max_milliseconds) {
  GSourcePtr wake(g_timeout_source_new(static_cast<guint>(std::max(1, max_milliseconds))));
  g_source_set_callback(wake.get(), WakeUp, nullptr, nullptr);
  g_source_attach(wake.get(), nullptr);
  g_main_context_iteration(nullptr, TRUE);
}

// pid -> (parent pid, command name) for every process in /proc.
std::map<pid_t, std::pair<pid_t, std::string>> ProcessTable() {
  std::map<pid_t, std::pair<pid_t, std::string>> table;
  // Processes come and go while the folder is read: every step takes its error instead of throwing.
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const auto& entry = *it;
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so look for the last ')'.
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    // A process that ended before its stat was read leaves an empty string and is skipped here.
    // For "42 (a) b) S 7" the name becomes "a) b" and the parent 7.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    table[static_cast<pid_t>(std::stol(name))] = {parent, stat.substr(open + 1, close - open - 1)};
  }
  return table;
}

}  // namespace

const TestFolders& Folders() { return MutableFolders(); }

void PrepareTestFolders() {
  std::string pattern = fs::temp_directory_path().string() + "/tav-gui-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a test folder");
  TestFolders& f = MutableFolders();
  f.root = pattern;
  f.home = f.root + "/home";
  f.config = f.root + "/config";
  f.data = f.root + "/data";
  f.runtime = f.root + "/runtime";
  f.opened_link = f.root + "/opened-link.txt";
  MakeFolder(f.home + "/.cache");
  MakeFolder(f.home + "/Downloads");
  MakeFolder(f.config);
  MakeFolder(f.data + "/applications");
  MakeFolder(f.runtime);

  // The stand-in browser writes how many arguments it got and each one on a line of its own.
  std::string browser = f.root + "/stand-in-browser.sh";
  // The output goes to a .part file that is then renamed, so a test waiting for opened_link to
  // appear never reads it half written.
  WriteFile(browser, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                         f.opened_link + ".part' && mv '" + f.opened_link + ".part' '" + f.opened_link +
                         "'\n");
  fs::permissions(browser, fs::perms::owner_all);
  WriteFile(f.data + "/applications/tav-stand-in-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + browser +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  WriteFile(f.config + "/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=tav-stand-in-browser.desktop\n"
            "x-scheme-handler/https=tav-stand-in-browser.desktop\n");

  g_setenv("HOME", f.home.c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (f.home + "/.cache").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", f.config.c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", f.data.c_str(), TRUE);
  g_setenv("XDG_RUNTIME_DIR", f.runtime.c_str(), TRUE);
  g_setenv("XDG_DOWNLOAD_DIR", (f.home + "/Downloads").c_str(), TRUE);
}

// Does nothing if no root was ever made; removal errors are dropped.
void RemoveTestFolders() {
  std::error_code ignored;
  if (!Folders().root.empty()) fs::remove_all(Folders().root, ignored);
}

// The condition is tested before the clock, so it gets a check even with a zero timeout and once
// more after the last iteration.
bool WaitUntil(const std::function<bool()>& done, double timeout_seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    IterateOnce(10);
  }
  return true;
}

void RunFor(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    // Recomputed each round because an event may end an iteration early. The cast truncates, so a
    // remainder under 1 ms counts as done.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    IterateOnce(static_cast<int>(left.count()));
  }
}

int ToplevelWindowCount() { return static_cast<int>(g_list_model_get_n_items(gtk_window_get_toplevels())); }

// Paths are relative to the folder; a folder that cannot be opened gives an empty set.
std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> files;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_regular_file(ignored)) files.insert(fs::relative(it->path(), folder, ignored).string());
  }
  return files;
}

std::vector<pid_t> WebProcessesOfThisProcess() {
  auto table = ProcessTable();
  const pid_t self = getpid();
  std::vector<pid_t> found;
  for (const auto& [pid, info] : table) {
    if (info.second != "WebKitWebProces") continue;  // the kernel cuts names to 15 characters
    // Climbs the ancestors, so processes started through a helper count too: with self 100, helper
    // 120 and web process 130, up goes 120, then 100. An unknown parent gives 0 and ends the
    // climb.
    for (pid_t up = info.first; up > 1; up = table.count(up) ? table.at(up).first : 0) {
      if (up == self) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Blocks until xdotool exits without running the main loop, so the click is handled only once the
// caller iterates it, for example with WaitUntil. Returns false if xdotool cannot start or exits
// with an error.
bool ClickAt(int x, int y) {
  std::string sx = std::to_string(x), sy = std::to_string(y);
  const char* argv[] = {"xdotool", "mousemove", sx.c_str(), sy.c_str(), "click", "1", nullptr};
  gint status = -1;
  GError* raw_error = nullptr;
  gboolean spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                  nullptr, nullptr, nullptr, &status, &raw_error);
  GErrorPtr error(raw_error);
  return spawned && g_spawn_check_wait_status(status, nullptr);
}

}  // namespace tav::testing
