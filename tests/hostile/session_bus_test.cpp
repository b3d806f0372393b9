// The built program on a machine without a session bus (a server, xvfb-run) prints nothing for each
// page: no web process warns that it cannot reach the accessibility bus or a session bus. Where a
// session bus exists, accessibility stays as the toolkit and the engine set it up.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/window_title.h"
#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using SteadyClock = std::chrono::steady_clock;

constexpr char kSite[] = "bus.test";

struct BusCase {
  const char* name;
  std::string bus_address;  // "" for none; "{nowhere}" for a socket path where no bus listens
  Strings wrapper;          // the command the program runs under
  bool accessibility_off;   // in the web processes' environment
  bool stderr_checked;      // a machine without a bus: only the program's own lines on stderr
};

void PrintTo(const BusCase& row, std::ostream* os) { *os << row.name; }

class SessionBusTest : public ::testing::TestWithParam<BusCase> {};

TEST_P(SessionBusTest, NoWarningForEachPageWhereThereIsNoBus) {
  const BusCase& row = GetParam();
  Strings argv = row.wrapper;
  if (!argv.empty()) {
    gchar* found = g_find_program_in_path(argv[0].c_str());
    if (found == nullptr) GTEST_SKIP() << argv[0] << " is not installed";
    argv[0] = found;
    g_free(found);
  }
  argv.push_back(TAV_FASTCLOCK);
  LoopbackServer server;
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({server.Url("/page/first?"), server.Url("/page/second?"),
                                    server.Url("/page/third?"), server.Url("/page/last?")}));
  folder.Write("site.txt", ListFile({"unused.test"}));
  const std::string runtime = MakeTemporaryFolder("tav-bus-runtime");
  const bool host_flatpak_info = fs::exists("/.flatpak-info");

  // The engine's lines on stderr too: the quiet environment must leave none of them to hide.
  std::map<std::string, std::string> environment = {
      {"XDG_RUNTIME_DIR", runtime}, {"TAV_TEST_CLOCK_SPEED", "10"}, {"TAV_ENGINE_LOG", "1"}};
  Strings unset = {"GTK_A11Y", "WEBKIT_A11Y_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"};
  if (!row.bus_address.empty()) environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtime + "/no-bus";

  std::set<pid_t> web_processes;
  std::string errors;
  {
    SpawnedProgram tav(argv, folder.path().string(), environment, unset);
    ASSERT_EQ(tav.start_error(), "");
    ASSERT_NE(FindWindow(kWindowTitle, 30), "") << "the window did not appear";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(ClickOnDisplay(8 + 300, 80 + 14));  // into the entry box: clears the hint
    ASSERT_TRUE(TypeOnDisplay(kSite));
    ASSERT_TRUE(ClickOnDisplay(376 + 50, 400 + 50));  // Start
    const std::string last = std::string("/page/last?") + kSite;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
    while (!server.Received(last) && SteadyClock::now() < deadline) {
      for (pid_t pid : WebProcessesBelow(tav.pid())) web_processes.insert(pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(server.Received(last)) << ::testing::PrintToString(server.Requests());
    std::map<pid_t, std::map<std::string, std::string>> environments;
    for (pid_t pid : WebProcessesBelow(tav.pid())) web_processes.insert(pid);
    for (pid_t pid : web_processes) {
      auto seen = EnvironmentOf(pid);
      if (!seen.empty()) environments[pid] = seen;
    }
    ASSERT_TRUE(ClickOnDisplay(592 + 66, 472 + 24));  // Exit, in the last wait
    ASSERT_TRUE(tav.Ended(10)) << "Exit did not end the program";
    errors = tav.Errors(3);

    ASSERT_FALSE(environments.empty()) << "no web process was seen";
    for (const auto& [pid, seen] : environments) {
      const auto address = seen.find("WEBKIT_A11Y_BUS_ADDRESS");
      if (row.accessibility_off) {
        EXPECT_TRUE(address != seen.end() && address->second.empty()) << "web process " << pid;
        EXPECT_EQ(seen.count("DBUS_SESSION_BUS_ADDRESS"), 0u) << "web process " << pid;
      } else {
        EXPECT_EQ(address, seen.end()) << "accessibility was turned off in web process " << pid;
        EXPECT_EQ(seen.count("GTK_A11Y"), 0u) << "web process " << pid;
      }
    }
  }
  // Four pages, each in a web process of its own or not: not one line of the toolkit or the engine.
  if (row.stderr_checked) {
    EXPECT_EQ(ForeignLines(errors), Strings{});
  }
  // A sandboxed bus proxy for an address where no bus listens once left an empty /.flatpak-info on the
  // host, after which the engine took the machine for a Flatpak sandbox and ran no sandbox at all.
  if (!host_flatpak_info) {
    EXPECT_FALSE(fs::exists("/.flatpak-info")) << "a file was written in /";
  }
  std::error_code ignored;
  fs::remove_all(runtime, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SessionBusTest,
    ::testing::Values(BusCase{"NoSessionBus", "", {}, true, true},
                      BusCase{"AddressWhereNoBusListens", "{nowhere}", {}, true, true},
                      BusCase{"SessionBus", "", {"dbus-run-session", "--"}, false, false}),
    [](const ::testing::TestParamInfo<BusCase>& row) { return std::string(row.param.name); });

// A session bus that takes every connection and never says a word (a socket that listens and is never
// read): the start counts it as no bus after a short wait, and a SIGTERM at any moment of the start
// ends the program cleanly, with 128 + 15 for a run that was to end by itself.
struct SilentBusCase {
  const char* name;
  double sigterm_after;  // seconds after the start; < 0 for none
  int status;
};

void PrintTo(const SilentBusCase& row, std::ostream* os) { *os << row.name; }

class SilentBusTest : public ::testing::TestWithParam<SilentBusCase> {};

TEST_P(SilentBusTest, CountsAsNoBusAndTheStartEndsCleanly) {
  const SilentBusCase& row = GetParam();
  const std::string runtime = MakeTemporaryFolder("tav-silent-bus");
  const std::string socket_path = runtime + "/silent-bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof where.sun_path);
  socket_path.copy(where.sun_path, socket_path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(listen(listener, 64), 0);

  LoopbackServer server;
  WorkingFolder folder;
  folder.Write("web.txt", ListFile({server.Url("/page/only?")}));
  folder.Write("site.txt", ListFile({"unused.test"}));
  const std::map<std::string, std::string> environment = {
      {"XDG_RUNTIME_DIR", runtime},
      {"TAV_TEST_CLOCK_SPEED", "10"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path}};
  {
    SpawnedProgram tav({TAV_FASTCLOCK, "--site", kSite, "--start", "--exit-when-done"},
                       folder.path().string(), environment, {"GTK_A11Y", "WEBKIT_A11Y_BUS_ADDRESS"});
    ASSERT_EQ(tav.start_error(), "");
    if (row.sigterm_after >= 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(row.sigterm_after));
      kill(tav.pid(), SIGTERM);
      EXPECT_TRUE(tav.Ended(5)) << "SIGTERM did not end the start";
    } else {
      EXPECT_TRUE(tav.Ended(40)) << "the run did not end by itself";
      EXPECT_TRUE(server.Received(std::string("/page/only?") + kSite));
    }
    if (!tav.Ended(0)) kill(tav.pid(), SIGKILL);
    ASSERT_TRUE(tav.Ended(10));
    EXPECT_EQ(tav.end_signal(), 0) << "ended by the signal's default action";
    EXPECT_EQ(tav.status(), row.status);
  }
  close(listener);
  std::error_code ignored;
  fs::remove(socket_path, ignored);
  EXPECT_EQ(EntriesBelow(runtime), std::set<std::string>{}) << "left in the runtime folder";
  fs::remove_all(runtime, ignored);
}

INSTANTIATE_TEST_SUITE_P(Moments, SilentBusTest,
                         ::testing::Values(SilentBusCase{"NoSignal", -1, 0},
                                           SilentBusCase{"SigtermSoonAfterStart", 0.3, 128 + SIGTERM},
                                           SilentBusCase{"SigtermWhileTheBusIsAsked", 0.8, 128 + SIGTERM},
                                           SilentBusCase{"SigtermAfterTheBusWasGivenUp", 3, 128 + SIGTERM}),
                         [](const ::testing::TestParamInfo<SilentBusCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace tav::testing
