// The built program as a user meets it: started in a folder with its lists, driven by real mouse clicks
// and typing at the window's coordinates, with the real 20-second wait.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window_title.h"
#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a command to its end and returns what it printed.
std::string Output(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status,
               nullptr);
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

// The program, started in the current folder; killed if the test leaves before it has ended.
class Program {
 public:
  // `environment`: variables to set for the program, "NAME=value"; "NAME" alone unsets one.
  // `wrapper`: a command that starts the program, given before its path (prlimit and its options).
  explicit Program(const std::vector<std::string>& environment = {},
                   const std::vector<std::string>& wrapper = {}, const char* binary = TAV_BINARY) {
    std::vector<char*> argv;
    for (const auto& word : wrapper) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(binary));
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const auto& variable : environment) {
      const auto equals = variable.find('=');
      envp = equals == std::string::npos ? g_environ_unsetenv(envp, variable.c_str())
                                         : g_environ_setenv(envp, variable.substr(0, equals).c_str(),
                                                            variable.c_str() + equals + 1, TRUE);
    }
    GError* error = nullptr;
    const GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH);
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), envp, flags, nullptr, nullptr, &pid_, nullptr,
                                  nullptr, &stderr_, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    g_strfreev(envp);
  }
  GPid pid() const { return pid_; }
  // What the program has written to stderr until it closed it.
  std::string Errors() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(stderr_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
  // The exit status, once Ended() has said so.
  int status() const { return status_; }
  ~Program() {
    if (pid_ > 0 && !Ended(0)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stderr_ >= 0) close(stderr_);
  }
  // Whether the program has ended within `seconds`.
  bool Ended(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    do {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < end);
    return false;
  }

 private:
  GPid pid_ = 0;
  int stderr_ = -1;
  int status_ = -1;
};

void ClickAt(int x, int y) {
  Output({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

TEST(EndToEnd, ClicksAndTypingRunTheRealProgramWithRealWaits) {
  WorkingFolder folder;
  LoopbackServer server;
  folder.Write("web.txt", ListFile({server.Url("/page/first?"), server.Url("/page/second?"),
                                    server.Url("/page/third?")}));
  folder.Write("site.txt", ListFile({"unused.test"}));
  Program tav;
  const std::string window = Output({"xdotool", "search", "--sync", "--onlyvisible", "--name", kWindowTitle});
  ASSERT_FALSE(window.empty()) << "the window did not appear";
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let the window settle at 0,0
  // The picture of the window right after startup (docs/HACKING.md, Pictures).
  Output({"import", "-window", window.substr(0, window.find('\n')), TAV_SCREENSHOT});

  ClickAt(8 + 300, 80 + 14);  // into the entry box: the first click clears the hint
  Output({"xdotool", "type", "--delay", "20", "e2e.test"});
  ClickAt(376 + 150, 400 + 120);  // Start, on the green part right of and below the image

  std::vector<Clock::time_point> seen;
  for (const std::string path : {"/page/first?e2e.test", "/page/second?e2e.test"}) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!server.Received(path) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(server.Received(path))
        << path << " never arrived; seen: " << ::testing::PrintToString(server.Requests());
    seen.push_back(Clock::now());
  }
  const double gap = std::chrono::duration<double>(seen[1] - seen[0]).count();
  EXPECT_GT(gap, 19.5);
  EXPECT_LT(gap, 21.5);
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/page/first?e2e.test", "/page/second?e2e.test"}));

  ClickAt(592 + 66, 472 + 24);  // the Exit image, in the middle of the second wait
  EXPECT_TRUE(tav.Ended(1.0)) << "Exit did not end the program within a second";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Requests().size(), 2u) << "nothing is requested after Exit";
}

// The program with no mouse at all: the window gets the keyboard focus from the window system, and
// everything else is typed. The test build's clock makes a 20-second wait last 4 seconds.
class KeyboardOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Write("web.txt", ListFile({server.Url("/page/first?"), server.Url("/page/second?"),
                                      server.Url("/page/third?")}));
    folder.Write("site.txt", ListFile({"unused.test"}));
    tav = std::make_unique<Program>(std::vector<std::string>{"TAV_TEST_CLOCK_SPEED=5"},
                                    std::vector<std::string>{}, TAV_FASTCLOCK);
    const std::string windows =
        Output({"xdotool", "search", "--sync", "--onlyvisible", "--name", kWindowTitle});
    ASSERT_FALSE(windows.empty()) << "the window did not appear";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Output({"xdotool", "windowfocus", "--sync", windows.substr(0, windows.find('\n'))});
  }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "100"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    Output(argv);
  }
  // Types the site into the entry box, which has the focus at start, then Tab to Start and Enter.
  void StartByKeyboard() {
    Output({"xdotool", "type", "--delay", "20", "kb.test"});
    Keys({"Tab", "Tab", "Return"});
  }
  bool Arrived(const std::string& path) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!server.Received(path) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return server.Received(path);
  }

  WorkingFolder folder;
  LoopbackServer server;
  std::unique_ptr<Program> tav;
};

TEST_F(KeyboardOnly, TabEnterStartsTheRunAndTabSpaceOnExitEndsIt) {
  StartByKeyboard();
  ASSERT_TRUE(Arrived("/page/third?kb.test")) << ::testing::PrintToString(server.Requests());
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{"/page/first?kb.test", "/page/second?kb.test", "/page/third?kb.test"}));
  Keys({"Tab", "Tab", "space"});  // from Start past the banner to Exit, in the last wait
  ASSERT_TRUE(tav->Ended(2.0)) << "Space on Exit did not end the program";
  EXPECT_EQ(tav->status(), 0);
  EXPECT_EQ(server.Requests().size(), 3u) << "nothing is requested after Exit";
}

TEST_F(KeyboardOnly, ControlQEndsTheProgramInTheMiddleOfAWait) {
  StartByKeyboard();
  ASSERT_TRUE(Arrived("/page/first?kb.test")) << ::testing::PrintToString(server.Requests());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Keys({"ctrl+q"});
  ASSERT_TRUE(tav->Ended(2.0)) << "Ctrl+Q did not end the program";
  EXPECT_EQ(tav->status(), 0);
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/page/first?kb.test"}));
}

// Ended from outside (Ctrl+C, the session ending), the program ends as Exit does and cleans up after
// itself: nothing of it stays in the temporary folder.
TEST(EndToEnd, ATerminationRequestEndsTheProgramCleanly) {
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
  folder.Write("site.txt", ListFile({"unused.test"}));
  const auto temporary = folder.path() / "tmp";
  std::filesystem::create_directory(temporary);
  Program tav({"XDG_RUNTIME_DIR", "TMPDIR=" + temporary.string()});
  ASSERT_FALSE(Output({"xdotool", "search", "--sync", "--onlyvisible", "--name", kWindowTitle}).empty());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto own = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
      const auto name = entry.path().filename().string();
      if (name.rfind("tav-", 0) == 0) names.push_back(name);
    }
    return names;
  };
  ASSERT_FALSE(own().empty()) << "the program keeps a private folder while it runs";

  kill(tav.pid(), SIGTERM);
  ASSERT_TRUE(tav.Ended(2.0));
  EXPECT_EQ(tav.status(), 0);
  EXPECT_TRUE(own().empty()) << ::testing::PrintToString(own());
}

// The visible window with this title, waiting up to `seconds` for it; "" if none came.
std::string WindowNamed(const std::string& title, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    const std::string found = Output({"xdotool", "search", "--onlyvisible", "--name", title});
    if (!found.empty()) return found.substr(0, found.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  return "";
}

// The names in `folder` of the private folders that the program makes ("tav-" and six characters).
std::vector<std::string> PrivateFoldersIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("tav-", 0) == 0) names.push_back(name);
  }
  return names;
}

// A memory limit for the program: enough to start, far too little for gigabytes of list.
const std::vector<std::string> kMemoryLimit = {"prlimit", "--as=" + std::to_string(std::int64_t{8} << 30),
                                               "--"};

// The test build with a fast clock, started in `folder` with its lists.
class FastRun {
 public:
  // `speed`: how many times shorter every wait is.
  FastRun(const WorkingFolder& folder, const std::string& speed)
      : tav_({TAV_FASTCLOCK}, folder.path().string(), {{"TAV_TEST_CLOCK_SPEED", speed}}) {}

  // Waits for the window, clicks into the entry box (which clears the hint), types `site` unless it is
  // empty, ticks Multi Site if asked, and presses Start.
  void Start(const std::string& site, bool multi_site) {
    ASSERT_EQ(tav_.start_error(), "");
    ASSERT_NE(FindWindow(kWindowTitle, 30), "") << "the window did not appear";
    std::this_thread::sleep_for(std::chrono::seconds(1));  // let the window settle at 0,0
    ASSERT_TRUE(ClickOnDisplay(8 + 300, 80 + 14));
    if (!site.empty()) {
      ASSERT_TRUE(TypeOnDisplay(site));
    }
    if (multi_site) {
      ASSERT_TRUE(ClickOnDisplay(560 + 8, 440 + 8));
    }
    ASSERT_TRUE(ClickOnDisplay(376 + 50, 400 + 50));
  }

  ~FastRun() { ClickOnDisplay(592 + 66, 472 + 24); }  // Exit

 private:
  SpawnedProgram tav_;
};

// The pixels of a part of the screen, as ImageMagick writes them in its text form.
std::string ScreenArea(int x, int y, int width, int height) {
  std::string pixels;
  RunCommand({"import", "-window", "root", "-crop",
              std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                  std::to_string(y),
              "-depth", "8", "txt:-"},
             &pixels);
  return pixels;
}

// The colour of one pixel of the screen, as "#RRGGBB".
std::string ScreenColour(int x, int y) {
  const std::string pixel = ScreenArea(x, y, 1, 1);
  const auto hash = pixel.find('#', pixel.find('\n'));
  return hash == std::string::npos ? "" : pixel.substr(hash, 7);
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Multi Site over one service whose address ends in "#": every target after the first is a navigation
// within the page shown, which the engine loads nothing for, and each completes all the same: the run
// goes through the three sites and ends on its finish page (the dark green cell at its top).
TEST(EndToEnd, MultiSiteOverAFragmentServiceEndsOnItsFinishPage) {
  WorkingFolder folder;
  LoopbackServer server;
  folder.Write("web.txt", ListFile({server.Url("/page/spa#")}));
  folder.Write("site.txt", ListFile({"one.test", "two.test", "three.test"}));
  FastRun tav(folder, "20");  // a 20-second wait lasts 1 s
  ASSERT_NO_FATAL_FAILURE(tav.Start("", true));
  const int x = 8 + 40, y = 112 + 30;  // inside the pane, on the finish page's cell
  EXPECT_TRUE(WaitFor([&] { return ScreenColour(x, y) == "#339966"; }, 30))
      << "the finish page did not appear; the pane shows " << ScreenColour(x, y)
      << "; requests: " << ::testing::PrintToString(server.Requests());
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/page/spa"});
}

// The second page reloads itself every 300 ms, also while the third target's server takes its time:
// the third target's own page replaces it and reads as generated, as the first one did.
TEST(EndToEnd, APageThatReloadsItselfDoesNotTakeOverTheNextTarget) {
  WorkingFolder folder;
  LoopbackServer server;
  const std::string site = "e2e.test";
  folder.Write("web.txt", ListFile({server.Url("/page/first?"), server.Url("/reload-after/300?"),
                                    server.Url("/slow/1000?")}));
  folder.Write("site.txt", ListFile({"unused.test"}));
  FastRun tav(folder, "5");  // a 20-second wait lasts 4 s
  ASSERT_NO_FATAL_FAILURE(tav.Start(site, false));
  // The status line, 2.5 s into a target's wait: its page has completed, and the wait goes on.
  auto status_during_wait_of = [&](const std::string& path) {
    EXPECT_TRUE(WaitFor([&] { return server.Received(path); }, 30))
        << path << " never arrived; seen: " << ::testing::PrintToString(server.Requests());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return ScreenArea(8, 440, 360, 20);
  };
  const std::string generated = status_during_wait_of("/page/first?" + site);
  const std::string third = status_during_wait_of("/slow/1000?" + site);
  EXPECT_FALSE(generated.empty());
  EXPECT_TRUE(third == generated) << "the third target's status is not \"Back link generated \"";
  const std::vector<std::string> requests = server.Requests();
  const auto asked = std::find(requests.begin(), requests.end(), "/slow/1000?" + site);
  ASSERT_NE(asked, requests.end());
  EXPECT_EQ(std::count(asked, requests.end(), "/reload-after/300?" + site), 0)
      << "the second page went on reloading after the third target was asked for: "
      << ::testing::PrintToString(requests);
}

struct StartupFailure {
  const char* name;
  std::function<void(const WorkingFolder&)> lay_out;
  std::string file;
  std::string cause;
  std::vector<std::string> wrapper = {};

  friend void PrintTo(const StartupFailure& row, std::ostream* os) { *os << row.name; }
};

class StartupFailureTest : public ::testing::TestWithParam<StartupFailure> {};

// The error is reported in a dialog and on stderr, the window never appears, the status is 1, and
// nothing of the program stays in the temporary folder.
TEST_P(StartupFailureTest, NamesTheFileTheFolderAndTheCause) {
  WorkingFolder folder;
  GetParam().lay_out(folder);
  const auto temporary = folder.path() / "tmp";
  std::filesystem::create_directory(temporary);
  Program tav({"XDG_RUNTIME_DIR", "TMPDIR=" + temporary.string()}, GetParam().wrapper);
  const std::string dialog = WindowNamed("TAV cannot start", 30);
  if (dialog.empty()) {
    const bool ended = tav.Ended(0);
    FAIL() << "no error dialog; the program "
           << (ended ? "ended with status " + std::to_string(tav.status()) + ", stderr: " + tav.Errors()
                     : std::string("still runs"));
  }
  EXPECT_EQ(Output({"xdotool", "search", "--onlyvisible", "--name", kWindowTitle}), "")
      << "the window appeared";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Output({"xdotool", "key", "--window", dialog, "Return"});
  ASSERT_TRUE(tav.Ended(5)) << "the dialog did not end the program";
  EXPECT_EQ(tav.status(), 1);
  const std::string errors = tav.Errors();
  const std::string line = "tav: Cannot load \"" + GetParam().file + "\" from " + folder.path().string() +
                           ": " + GetParam().cause + ".\n";
  // That line alone: no word of the toolkit's beside it.
  EXPECT_EQ(errors, line);
  EXPECT_EQ(PrivateFoldersIn(temporary), std::vector<std::string>{}) << "left in the temporary folder";
}

const std::string kLists = ListFile({"http://127.0.0.1:9/"});

// A file of this size, all of it a hole: it takes no room on the disk, and reading it would take far
// more memory than the limit allows.
void WriteHugeSparseFile(const std::filesystem::path& path) {
  std::ofstream(path).close();
  std::filesystem::resize_file(path, std::uintmax_t{64} << 30);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StartupFailureTest,
    ::testing::Values(StartupFailure{"NoWebList", [](const WorkingFolder& f) { f.Write("site.txt", kLists); },
                                     "web.txt", "there is no such file"},
                      StartupFailure{"EmptyWebList",
                                     [](const WorkingFolder& f) {
                                       f.Write("web.txt", "");
                                       f.Write("site.txt", kLists);
                                     },
                                     "web.txt", "the file is empty"},
                      StartupFailure{"WebListIsAFolder",
                                     [](const WorkingFolder& f) {
                                       std::filesystem::create_directory(f.path() / "web.txt");
                                       f.Write("site.txt", kLists);
                                     },
                                     "web.txt", "it is a folder, not a file"},
                      StartupFailure{"WebListIsAPipe",
                                     [](const WorkingFolder& f) {
                                       ASSERT_EQ(mkfifo((f.path() / "web.txt").c_str(), 0600), 0);
                                       f.Write("site.txt", kLists);
                                     },
                                     "web.txt", "it is not a regular file"},
                      StartupFailure{"WebListIsALinkToAnEndlessDevice",
                                     [](const WorkingFolder& f) {
                                       std::filesystem::create_symlink("/dev/zero", f.path() / "web.txt");
                                       f.Write("site.txt", kLists);
                                     },
                                     "web.txt", "it is not a regular file", kMemoryLimit},
                      StartupFailure{"WebListLargerThanTheMemory",
                                     [](const WorkingFolder& f) {
                                       WriteHugeSparseFile(f.path() / "web.txt");
                                       f.Write("site.txt", kLists);
                                     },
                                     "web.txt", "it is too large to read", kMemoryLimit},
                      StartupFailure{"NoSiteList", [](const WorkingFolder& f) { f.Write("web.txt", kLists); },
                                     "site.txt", "there is no such file"},
                      StartupFailure{"EmptySiteList",
                                     [](const WorkingFolder& f) {
                                       f.Write("web.txt", kLists);
                                       f.Write("site.txt", "");
                                     },
                                     "site.txt", "the file is empty"}),
    [](const ::testing::TestParamInfo<StartupFailure>& row) { return std::string(row.param.name); });

// A request to end arrives while the startup error is shown: the program ends at once, and cleans up.
TEST(EndToEnd, ATerminationRequestEndsTheProgramAtItsStartupError) {
  WorkingFolder folder;
  ASSERT_EQ(mkfifo((folder.path() / "web.txt").c_str(), 0600), 0);
  folder.Write("site.txt", kLists);
  const auto temporary = folder.path() / "tmp";
  std::filesystem::create_directory(temporary);
  Program tav({"XDG_RUNTIME_DIR", "TMPDIR=" + temporary.string()});
  ASSERT_FALSE(WindowNamed("TAV cannot start", 30).empty()) << "no error dialog";
  kill(tav.pid(), SIGTERM);
  ASSERT_TRUE(tav.Ended(5)) << "SIGTERM did not end the program";
  EXPECT_EQ(tav.status(), 1);
  EXPECT_EQ(PrivateFoldersIn(temporary), std::vector<std::string>{}) << "left in the temporary folder";
}

}  // namespace
}  // namespace tav::testing
