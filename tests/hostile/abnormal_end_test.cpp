// The built program ended in ways that run no clean-up: killed by the engine's trap, killed outright,
// or left without its X display. Where it still can, it says so in one line on stderr; what it leaves
// (its private folder, the sandbox's folders of its web processes) the next start removes, and only
// that: folders of other programs stay. Also a SIGTERM that comes while the start is still under way,
// with the display taken away right after the program, as xvfb-run does.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

enum class Way { Trap, Kill, LoseDisplay };

struct AbnormalEnd {
  const char* name;
  Way way;
  int status;        // as SpawnedProgram reports it: -1 for an end by a signal
  std::string line;  // the line on stderr; "" where the program cannot write one
  bool leaves_private_folder;
};

void PrintTo(const AbnormalEnd& row, std::ostream* os) { *os << row.name; }

// An X server of its own, so that it can go away under the program; "" as its display if none started.
class OwnDisplay {
 public:
  OwnDisplay() {
    gchar* found = g_find_program_in_path("Xvfb");
    const std::string server = found ? found : "Xvfb";
    g_free(found);
    for (int number = 150; number < 250 && display_.empty(); ++number) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      // A server that was killed leaves its lock and socket behind; such a display is free again.
      if (fs::exists(lock) && !LockHolderRuns(lock)) {
        std::error_code ignored;
        fs::remove(lock, ignored);
        fs::remove(socket, ignored);
      }
      if (fs::exists(socket) || fs::exists(lock)) continue;
      server_ = std::make_unique<SpawnedProgram>(
          std::vector<std::string>{server, ":" + std::to_string(number), "-nolisten", "tcp", "-screen", "0",
                                   "1280x1024x24"},
          "/", std::map<std::string, std::string>{});
      const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
      while (!fs::exists(socket) && !server_->Ended(0) && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (fs::exists(socket) && !server_->Ended(0)) display_ = ":" + std::to_string(number);
    }
  }
  const std::string& display() const { return display_; }
  void End() {
    if (server_ && server_->pid() > 0) kill(server_->pid(), SIGTERM);
  }

 private:
  // Whether the process whose id an X server wrote into `lock` still runs.
  static bool LockHolderRuns(const std::string& lock) {
    std::ifstream in(lock);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return true;  // being written: taken
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }

  std::unique_ptr<SpawnedProgram> server_;
  std::string display_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class InOwnRuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = MakeTemporaryFolder("tav-ends-runtime");
    temporary_ = MakeTemporaryFolder("tav-ends-tmp");
    folder_.Write("web.txt", ListFile({"http://127.0.0.1:9/"}));
    folder_.Write("site.txt", ListFile({"unused.test"}));
    // What belongs to other programs: a folder of the same pattern without an owner, and a sandbox
    // folder of a process that runs (init).
    fs::create_directory(runtime_ / "tav-abcdef");
    fs::create_directories(runtime_ / ".flatpak" / "webkit-1-1");
    environment_ = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"TMPDIR", temporary_.string()}};
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
    fs::remove_all(temporary_, ignored);
  }

  // Writes a web.txt of two pages of `server` and gives the command line of a run over them that ends
  // by itself and writes a report.
  std::vector<std::string> RunOverTwoPagesOf(const LoopbackServer& server) {
    folder_.Write("web.txt", ListFile({server.Url("/page/first?q="), server.Url("/page/second?q=")}));
    return {TAV_BINARY, "--site", "example.org", "--start", "--exit-when-done", "--report", "run.csv"};
  }

  // Whether the sandbox has made a folder for a web process of `pid`, within `seconds`.
  bool SandboxFolderAppears(pid_t pid, double seconds) {
    const std::string start = "webkit-" + std::to_string(pid) + "-";
    const auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
    do {
      for (const auto& entry : EntriesBelow(runtime_ / ".flatpak")) {
        if (entry.rfind(start, 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (SteadyClock::now() < deadline);
    return false;
  }

  // Whether the report run.csv holds the header and a row within 40 s.
  ::testing::AssertionResult FirstRowWritten() {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(40);
    std::string report;
    while (Count(report, "\r\n") < 2 && SteadyClock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      g_autofree gchar* bytes = nullptr;
      if (g_file_get_contents((folder_.path() / "run.csv").c_str(), &bytes, nullptr, nullptr)) report = bytes;
    }
    if (Count(report, "\r\n") == 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no row for the first page: " << report;
  }

  std::set<std::string> PrivateFolders() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(runtime_)) {
      const auto name = entry.path().filename().string();
      if (name.rfind("tav-", 0) == 0 && name != "tav-abcdef") names.insert(name);
    }
    return names;
  }

  WorkingFolder folder_;
  fs::path runtime_, temporary_;
  std::map<std::string, std::string> environment_;
};

class AbnormalEndTest : public InOwnRuntimeFolder, public ::testing::WithParamInterface<AbnormalEnd> {};

TEST_P(AbnormalEndTest, SaysSoWhereItCanAndTheNextStartRemovesWhatItLeft) {
  const AbnormalEnd& row = GetParam();
  OwnDisplay own_display;
  auto first_environment = environment_;
  if (row.way == Way::LoseDisplay) {
    ASSERT_NE(own_display.display(), "") << "no X server of its own";
    first_environment["DISPLAY"] = own_display.display();
  }
  {
    SpawnedProgram tav({TAV_BINARY}, folder_.path().string(), first_environment);
    ASSERT_EQ(tav.start_error(), "");
    ASSERT_TRUE(SandboxFolderAppears(tav.pid(), 30)) << "no web process in the sandbox";
    switch (row.way) {
      case Way::Trap:
        kill(tav.pid(), SIGTRAP);
        break;
      case Way::Kill:
        kill(tav.pid(), SIGKILL);
        break;
      case Way::LoseDisplay:
        own_display.End();
        break;
    }
    ASSERT_TRUE(tav.Ended(10)) << "the program did not end";
    EXPECT_EQ(tav.status(), row.status);
    const std::string errors = tav.Errors(3);
    if (!row.line.empty()) {
      EXPECT_NE(errors.find(row.line + "\n"), std::string::npos) << errors;
    }
    EXPECT_EQ(PrivateFolders().size(), row.leaves_private_folder ? 1u : 0u)
        << ::testing::PrintToString(EntriesBelow(runtime_));
  }
  {
    SpawnedProgram next({TAV_BINARY}, folder_.path().string(), environment_);
    ASSERT_TRUE(SandboxFolderAppears(next.pid(), 30)) << "no web process in the sandbox";
    EXPECT_EQ(PrivateFolders().size(), 1u) << "the next start did not remove the folder left: "
                                           << ::testing::PrintToString(EntriesBelow(runtime_));
    kill(next.pid(), SIGTERM);
    ASSERT_TRUE(next.Ended(10));
    EXPECT_EQ(next.status(), 0);
  }
  EXPECT_EQ(EntriesBelow(runtime_), (std::set<std::string>{".flatpak", ".flatpak/webkit-1-1", "tav-abcdef"}));
  EXPECT_EQ(EntriesBelow(temporary_), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AbnormalEndTest,
    ::testing::Values(
        AbnormalEnd{"EngineTrap", Way::Trap, -1,
                    "tav: ended by signal SIGTRAP (Trace/breakpoint trap); the next start removes its "
                    "temporary files.",
                    true},
        AbnormalEnd{"Killed", Way::Kill, -1, "", true},
        AbnormalEnd{"DisplayGone", Way::LoseDisplay, 1,
                    "tav: the connection to the X display was lost; the program ends.", false}),
    [](const ::testing::TestParamInfo<AbnormalEnd>& row) { return std::string(row.param.name); });

// A crash signal at start and once a page has been looked into (the engine's script runtime then runs
// in the program and has handlers of its own before the program's): one line, and the end by the
// signal within seconds.
enum class Moment { AtStart, AfterFirstPage };

struct CrashSignal {
  const char* name;
  int signal;
  Moment moment;
  int end_signal;
  std::string line;
};

void PrintTo(const CrashSignal& row, std::ostream* os) { *os << row.name; }

class CrashSignalTest : public InOwnRuntimeFolder, public ::testing::WithParamInterface<CrashSignal> {};

TEST_P(CrashSignalTest, WritesOneLineAndEndsByItAtOnce) {
  const CrashSignal& row = GetParam();
  LoopbackServer server;
  SpawnedProgram tav(RunOverTwoPagesOf(server), folder_.path().string(), environment_);
  ASSERT_EQ(tav.start_error(), "");
  if (row.moment == Moment::AtStart) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } else {
    ASSERT_TRUE(FirstRowWritten());
  }
  kill(tav.pid(), row.signal);
  ASSERT_TRUE(tav.Ended(10)) << "the program did not end; its stderr holds "
                             << Count(tav.Errors(), "tav: ended by signal") << " lines that say it did";
  EXPECT_EQ(tav.end_signal(), row.end_signal);
  const std::string errors = tav.Errors(3);
  EXPECT_EQ(Count(errors, "tav: ended by signal"), 1u) << errors.substr(0, 2000);
  EXPECT_NE(errors.find(row.line + "; the next start removes its temporary files.\n"), std::string::npos)
      << errors.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CrashSignalTest,
    ::testing::Values(CrashSignal{"SegvAtStart", SIGSEGV, Moment::AtStart, SIGSEGV,
                                  "tav: ended by signal SIGSEGV (Segmentation fault)"},
                      CrashSignal{"SegvAfterFirstPage", SIGSEGV, Moment::AfterFirstPage, SIGSEGV,
                                  "tav: ended by signal SIGSEGV (Segmentation fault)"},
                      CrashSignal{"BusAfterFirstPage", SIGBUS, Moment::AfterFirstPage, SIGBUS,
                                  "tav: ended by signal SIGBUS (Bus error)"},
                      CrashSignal{"QuitAtStart", SIGQUIT, Moment::AtStart, SIGQUIT,
                                  "tav: ended by signal SIGQUIT (Quit)"},
                      CrashSignal{"QuitAfterFirstPage", SIGQUIT, Moment::AfterFirstPage, SIGQUIT,
                                  "tav: ended by signal SIGQUIT (Quit)"}),
    [](const ::testing::TestParamInfo<CrashSignal>& row) { return std::string(row.param.name); });

// Every other signal whose default action ends a program ends it as SIGTERM does, once the first page
// has been looked into (the engine's script runtime then runs in the program): one line names the
// signal, the status is the shell's for it, and nothing of the run is left, neither a process nor a
// folder. SIGUSR1 used to be the engine's own signal for pausing its threads, and faulted in its
// handler; SIGUSR2 and SIGALRM ended the program at once, leaving its folders.
struct EndingSignalRow {
  const char* name;
  int signal;
  std::string line;
};

void PrintTo(const EndingSignalRow& row, std::ostream* os) { *os << row.name; }

class EndingSignalTest : public InOwnRuntimeFolder, public ::testing::WithParamInterface<EndingSignalRow> {};

TEST_P(EndingSignalTest, EndsCleanlyNamingItAndLeavesNothing) {
  const EndingSignalRow& row = GetParam();
  LoopbackServer server;
  SpawnedProgram tav(RunOverTwoPagesOf(server), folder_.path().string(), environment_);
  ASSERT_EQ(tav.start_error(), "");
  ASSERT_TRUE(FirstRowWritten());
  const std::vector<pid_t> below = DescendantsOf(tav.pid());
  kill(tav.pid(), row.signal);
  ASSERT_TRUE(tav.Ended(10)) << "the program did not end";
  EXPECT_EQ(tav.end_signal(), 0) << "ended by the signal's default action";
  EXPECT_EQ(tav.status(), 128 + row.signal);
  const std::string errors = tav.Errors(3);
  EXPECT_EQ(Count(errors, "tav: ended by signal"), 1u) << errors.substr(0, 2000);
  EXPECT_NE(errors.find("tav: ended by signal " + row.line + "\n"), std::string::npos)
      << errors.substr(0, 2000);
  for (pid_t pid : below)
    EXPECT_FALSE(Running(pid)) << pid << " " << CommandName(pid) << " outlived the program";
  EXPECT_EQ(EntriesBelow(runtime_), (std::set<std::string>{".flatpak", ".flatpak/webkit-1-1", "tav-abcdef"}));
  EXPECT_EQ(EntriesBelow(temporary_), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignalTest,
    ::testing::Values(EndingSignalRow{"Usr1", SIGUSR1, "SIGUSR1 (User defined signal 1)"},
                      EndingSignalRow{"Usr2", SIGUSR2, "SIGUSR2 (User defined signal 2)"},
                      EndingSignalRow{"Alrm", SIGALRM, "SIGALRM (Alarm clock)"},
                      EndingSignalRow{"Vtalrm", SIGVTALRM, "SIGVTALRM (Virtual timer expired)"},
                      EndingSignalRow{"Prof", SIGPROF, "SIGPROF (Profiling timer expired)"},
                      EndingSignalRow{"Poll", SIGPOLL, "SIGPOLL (I/O possible)"},
                      EndingSignalRow{"Pwr", SIGPWR, "SIGPWR (Power failure)"},
                      EndingSignalRow{"Stkflt", SIGSTKFLT, "SIGSTKFLT (Stack fault)"},
                      EndingSignalRow{"Xfsz", SIGXFSZ, "SIGXFSZ (File size limit exceeded)"}),
    [](const ::testing::TestParamInfo<EndingSignalRow>& row) { return std::string(row.param.name); });

// A SIGTERM in the first half second, while the engine is still starting the web processes of the
// intro page, and the X display gone as soon as the program has ended (xvfb-run takes it away then):
// the program ends as asked, with nothing on stderr but its own lines, and nothing of it outlives it.
// A web process whose launch was under way used to live on a moment, find no display and say so.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> options;
  double after;  // seconds after the start
  int status;
};

void PrintTo(const EarlyEnd& row, std::ostream* os) { *os << row.name; }

class EarlyTerminationTest : public InOwnRuntimeFolder, public ::testing::WithParamInterface<EarlyEnd> {
 protected:
  // The processes that run with the runtime folder of the run in their environment (the engine's,
  // also inside the sandbox), or that were below the program before its end.
  std::vector<std::string> ProcessesOfTheRun(const std::vector<pid_t>& below) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename();
      if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      const auto pid = static_cast<pid_t>(std::stol(name));
      const auto environment = EnvironmentOf(pid);
      const auto runtime = environment.find("XDG_RUNTIME_DIR");
      const bool of_the_run = (runtime != environment.end() && runtime->second == runtime_.string()) ||
                              std::find(below.begin(), below.end(), pid) != below.end();
      if (of_the_run && Running(pid)) found.push_back(name + " " + CommandName(pid));
    }
    return found;
  }
};

TEST_P(EarlyTerminationTest, EndsWithoutAWordOfItsWebProcessesAndLeavesNoneRunning) {
  const EarlyEnd& row = GetParam();
  OwnDisplay own_display;
  ASSERT_NE(own_display.display(), "") << "no X server of its own";
  auto environment = environment_;
  environment["DISPLAY"] = own_display.display();
  folder_.Write("site.txt", ListFile({"kb.test"}));
  std::vector<std::string> argv = {TAV_BINARY};
  argv.insert(argv.end(), row.options.begin(), row.options.end());
  SpawnedProgram tav(argv, folder_.path().string(), environment);
  ASSERT_EQ(tav.start_error(), "");
  std::this_thread::sleep_for(std::chrono::duration<double>(row.after));
  const std::vector<pid_t> below = DescendantsOf(tav.pid());
  ASSERT_EQ(kill(tav.pid(), SIGTERM), 0);
  ASSERT_TRUE(tav.Ended(10)) << "SIGTERM did not end the program";
  const std::vector<std::string> left = ProcessesOfTheRun(below);
  own_display.End();
  EXPECT_EQ(tav.end_signal(), 0) << "ended by the signal's default action";
  EXPECT_EQ(tav.status(), row.status);
  EXPECT_EQ(left, std::vector<std::string>{}) << "processes of the program outlived it";
  EXPECT_EQ(ForeignLines(tav.Errors(3)), std::vector<std::string>{});
  // The host ledger of a run in slots stays, by design, once the run has asked a host.
  std::set<std::string> entries = EntriesBelow(runtime_);
  entries.erase("tav-hosts");
  EXPECT_EQ(entries, (std::set<std::string>{".flatpak", ".flatpak/webkit-1-1", "tav-abcdef"}));
}

const std::vector<std::string> kRunOptions = {"--site",           "kb.test",  "--start",
                                              "--exit-when-done", "--report", "run.csv"};

std::vector<std::string> WithRunOptions(std::vector<std::string> options) {
  options.insert(options.end(), kRunOptions.begin(), kRunOptions.end());
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EarlyTerminationTest,
    ::testing::Values(
        EarlyEnd{"EightViewsAfter150ms", WithRunOptions({"--parallel", "8"}), 0.15, 128 + SIGTERM},
        EarlyEnd{"EightViewsAfter300ms", WithRunOptions({"--parallel", "8"}), 0.3, 128 + SIGTERM},
        EarlyEnd{"EightViewsAfter450ms", WithRunOptions({"--parallel", "8"}), 0.45, 128 + SIGTERM},
        EarlyEnd{"OneViewAfter300ms", WithRunOptions({"--parallel", "1"}), 0.3, 128 + SIGTERM},
        EarlyEnd{"RunAfter250ms", kRunOptions, 0.25, 128 + SIGTERM},
        EarlyEnd{"WindowOnlyAfter350ms", {}, 0.35, 0}),
    [](const ::testing::TestParamInfo<EarlyEnd>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tav::testing
