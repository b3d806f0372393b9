// The built program keeps nothing between two starts and writes nothing of its own: started twice in
// the same working folder, with HOME, the temporary folder and every XDG folder fresh, on pages that
// set a cookie, local storage and IndexedDB, driven by clicks and typing at its window, and ended in
// each of the ways a user ends it. Once it has ended, nothing of it is left anywhere: also not the
// web process sandbox's runtime files, with XDG_RUNTIME_DIR set or unset.

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/window_title.h"
#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/hostile/toolkit_warnings.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using SteadyClock = std::chrono::steady_clock;

constexpr char kSite[] = "kept.test";
// A 20-second wait lasts 2 s: time enough to click Exit in the last one, before the program would ask
// for its end page on the web.
constexpr char kSpeed[] = "10";

struct Start {
  Strings requests;
  std::string errors;
};

// How a start is ended: the Exit image, the window closed as a window manager closes it, or SIGTERM
// (Ctrl+C in a terminal, the session ending).
enum class End { Exit, CloseWindow, Terminate };

struct KeptCase {
  const char* name;
  bool runtime_folder_set;
  bool temporary_folder_usable;  // TMPDIR a folder, or a folder that is not there
  End first_end;
  End second_end;
};

void PrintTo(const KeptCase& row, std::ostream* os) { *os << row.name; }

class NothingKeptTest : public ::testing::TestWithParam<KeptCase> {
 protected:
  void SetUp() override {
    root_ = MakeTemporaryFolder("tav-kept");
    runtime_ = MakeTemporaryFolder("tav-kept-runtime");  // outside HOME, 0700, as /run/user/UID is
    for (const char* name : {"home", "config", "cache", "data", "state", "tmp"}) {
      folders_[name] = root_ + "/" + name;
      fs::create_directory(folders_[name]);
    }
    environment_ = {{"HOME", folders_["home"]},
                    {"XDG_CONFIG_HOME", folders_["config"]},
                    {"XDG_CACHE_HOME", folders_["cache"]},
                    {"XDG_DATA_HOME", folders_["data"]},
                    {"XDG_STATE_HOME", folders_["state"]},
                    {"TMPDIR", folders_["tmp"]},
                    {"TAV_TEST_CLOCK_SPEED", kSpeed},
                    // The toolkit's warnings on stderr, where the check for wrong uses looks.
                    {"TAV_ENGINE_LOG", "1"}};
    // Without it, GLib would put the sandbox's files in the cache folder of the home.
    if (GetParam().runtime_folder_set) environment_["XDG_RUNTIME_DIR"] = runtime_;
    if (!GetParam().temporary_folder_usable) environment_["TMPDIR"] = folders_["tmp"] + "/not-there";
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(runtime_, ignored);
  }

  // One start: type the site, Start, wait for the last target, end the program during its wait.
  void RunOnce(Start& start, End end) {
    server_.ClearRequests();
    const Strings unset = GetParam().runtime_folder_set ? Strings{} : Strings{"XDG_RUNTIME_DIR"};
    SpawnedProgram tav({TAV_FASTCLOCK}, folder_.path().string(), environment_, unset);
    ASSERT_EQ(tav.start_error(), "");
    const std::string window = FindWindow(kWindowTitle, 30);
    ASSERT_NE(window, "") << "the window did not appear";
    std::this_thread::sleep_for(std::chrono::seconds(1));  // let the window settle at 0,0
    ASSERT_TRUE(ClickOnDisplay(8 + 300, 80 + 14));         // into the entry box: clears the hint
    ASSERT_TRUE(TypeOnDisplay(kSite));
    ASSERT_TRUE(ClickOnDisplay(376 + 50, 400 + 50));  // Start
    const std::string last = std::string("/page/last?") + kSite;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
    while (!server_.Received(last) && SteadyClock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool arrived = server_.Received(last);
    const std::vector<pid_t> children = DescendantsOf(tav.pid());
    switch (end) {
      case End::Exit:
        ASSERT_TRUE(ClickOnDisplay(592 + 66, 472 + 24));  // in the last wait
        break;
      case End::CloseWindow:
        ASSERT_TRUE(CloseWindowOnDisplay(window));
        break;
      case End::Terminate:
        ASSERT_EQ(kill(tav.pid(), SIGTERM), 0);
        break;
    }
    ASSERT_TRUE(arrived) << "the run did not reach its last target: "
                         << ::testing::PrintToString(server_.Requests());
    ASSERT_TRUE(tav.Ended(5)) << "the program did not end";
    EXPECT_EQ(tav.status(), 0);
    start.errors = tav.Errors(3);
    start.requests = server_.Requests();
    auto running = [&] {
      Strings left;
      for (pid_t pid : children) {
        if (Running(pid)) left.push_back(std::to_string(pid) + " " + CommandName(pid));
      }
      return left;
    };
    const auto gone_by = SteadyClock::now() + std::chrono::seconds(5);
    while (!running().empty() && SteadyClock::now() < gone_by) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(running(), Strings{}) << "processes of the program outlived it";
  }

  LoopbackServer server_;
  WorkingFolder folder_;
  std::string root_, runtime_;
  std::map<std::string, std::string> folders_;
  std::map<std::string, std::string> environment_;
};

TEST_P(NothingKeptTest, ASecondStartSendsNoCookieFindsNoStorageAndNoFileIsLeft) {
  const std::string site = kSite;
  // A download among the pages, too: the browser's media framework starts up for the first response
  // it cannot show, and that is when it would write its registry.
  folder_.Write("web.txt",
                ListFile({server_.Url("/report?"), server_.Url("/cookie?"), server_.Url("/download?"),
                          server_.Url("/report?"), server_.Url("/page/last?")}));
  folder_.Write("site.txt", ListFile({"unused.test"}));
  const Strings fresh = {"/report?" + site, "/page/storage?header=&document=&local=null&idb=none"};
  // Within one start, too, every target begins as a fresh private window: the report after /cookie
  // finds nothing of it.
  const Strings expected = {
      fresh[0],          fresh[1], "/cookie?" + site,   "/page/cookie-done", "/download?" + site,
      "/report?" + site, fresh[1], "/page/last?" + site};

  Start first, second;
  ASSERT_NO_FATAL_FAILURE(RunOnce(first, GetParam().first_end));
  EXPECT_EQ(first.requests, expected);
  ASSERT_NO_FATAL_FAILURE(RunOnce(second, GetParam().second_end));
  EXPECT_EQ(second.requests, expected) << "the second start began with what the first one left";
  ASSERT_GE(second.requests.size(), 2u);
  EXPECT_EQ(Strings(second.requests.begin(), second.requests.begin() + 2), fresh)
      << "the second start sent a cookie or found web storage";

  for (const char* name : {"home", "config", "cache", "data", "state", "tmp"}) {
    EXPECT_EQ(EntriesBelow(folders_[name]), std::set<std::string>{}) << "written under " << name;
  }
  // Also the sandbox's runtime files, one folder per web process it started, are gone.
  EXPECT_EQ(EntriesBelow(runtime_), std::set<std::string>{}) << "left in XDG_RUNTIME_DIR";
  EXPECT_EQ(EntriesBelow(folder_.path()), (std::set<std::string>{"site.txt", "web.txt"}))
      << "written in the working folder";

  for (const auto* start : {&first, &second}) {
    EXPECT_EQ(WrongUseWarningsIn(start->errors), Strings{}) << "toolkit warnings of the program";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, NothingKeptTest,
    ::testing::Values(KeptCase{"RuntimeFolder_ExitThenWindowClosed", true, true, End::Exit, End::CloseWindow},
                      KeptCase{"NoRuntimeFolder_WindowClosedThenTerminated", false, true, End::CloseWindow,
                               End::Terminate},
                      KeptCase{"RuntimeFolder_TerminatedThenExit", true, true, End::Terminate, End::Exit},
                      KeptCase{"NoRuntimeFolderNorTemporaryFolder_ExitThenTerminated", false, false,
                               End::Exit, End::Terminate}),
    [](const ::testing::TestParamInfo<KeptCase>& row) { return std::string(row.param.name); });

// An HTTP server on 127.0.0.2 up to 127.0.0.<1 + hosts>, one port: every loopback address a host of its
// own, and so a site of its own for the engine, which gives each site a web process. Each answer is a
// small page; the connection closes after it.
class ManyHostsServer {
 public:
  explicit ManyHostsServer(int hosts) {
    for (int i = 0; i < hosts; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port_);
      address.sin_addr.s_addr = htonl(0x7F000002u + static_cast<unsigned>(i));
      socklen_t length = sizeof address;
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("many hosts: cannot listen on 127.0.0." + std::to_string(2 + i));
      }
      if (i == 0) {
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
      }
      listeners_.push_back(fd);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~ManyHostsServer() {
    stop_ = true;
    thread_.join();
    for (int fd : listeners_) close(fd);
  }
  std::string Url(int host) const {
    return "http://127.0.0." + std::to_string(2 + host) + ":" + std::to_string(port_) + "/page?q=";
  }
  int answered() const { return answered_; }

 private:
  void Serve() {
    std::vector<pollfd> ready;
    for (int fd : listeners_) ready.push_back({fd, POLLIN, 0});
    while (!stop_) {
      if (poll(ready.data(), ready.size(), 100) <= 0) continue;
      for (const pollfd& one : ready) {
        if ((one.revents & POLLIN) == 0) continue;
        const int connection = accept4(one.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        pollfd request{connection, POLLIN, 0};
        char buffer[4096];
        if (poll(&request, 1, 2000) > 0 && read(connection, buffer, sizeof buffer) > 0) {
          static constexpr char kAnswer[] =
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 37\r\nConnection: close\r\n\r\n"
              "<!doctype html><title>host</title>ok";
          if (write(connection, kAnswer, sizeof kAnswer - 1) > 0) ++answered_;
        }
        close(connection);
      }
    }
  }

  std::vector<int> listeners_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// Every site in a web process of its own, each with a sandbox folder in the runtime folder: a folder
// goes when its process has ended, so that a run over many sites keeps only a few, also on a small
// runtime folder.
TEST(SandboxFolders, GoWithTheirWebProcessesDuringARun) {
  constexpr int kHosts = 200;
  ManyHostsServer server(kHosts);
  Strings lines;
  for (int i = 0; i < kHosts; ++i) lines.push_back(server.Url(i));
  WorkingFolder folder;
  folder.Write("web.txt", ListFile(lines));
  folder.Write("site.txt", ListFile({"unused.test"}));
  const std::string runtime = MakeTemporaryFolder("tav-sandbox-folders");
  SpawnedProgram tav({TAV_FASTCLOCK, "--site", kSite, "--start", "--exit-when-done"}, folder.path().string(),
                     {{"XDG_RUNTIME_DIR", runtime}, {"TAV_TEST_CLOCK_SPEED", "100"}});
  ASSERT_EQ(tav.start_error(), "");
  std::size_t most = 0;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(150);
  while (!tav.Ended(0) && SteadyClock::now() < deadline) {
    std::size_t now = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::path(runtime) / ".flatpak", ignored)) {
      now += entry.path().filename().string().rfind("webkit-", 0) == 0;
    }
    most = std::max(most, now);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(tav.Ended(0)) << "the run did not end; " << server.answered() << " pages answered";
  EXPECT_EQ(tav.status(), 0);
  EXPECT_GE(server.answered(), kHosts);
  EXPECT_LE(most, 6u) << "sandbox folders at one time";
  RecordProperty("most_sandbox_folders", static_cast<int>(most));
  std::error_code ignored;
  fs::remove_all(runtime, ignored);
}

}  // namespace
}  // namespace tav::testing
