// Pages nobody vetted, each as one target of a run of the real window on the real browser: the run shows
// what became of the page, goes on to the next target, counts each step once, and leaves no dialog, no
// window, no file and no web process behind.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/glib_event_processing.h"
#include "platform/monotonic_clock.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/loopback_server.h"
#include "tests/hostile/spawned_program.h"
#include "tests/window/window_fixture.h"

namespace tav::testing {
namespace {

using Strings = std::vector<std::string>;

constexpr char kNext[] = "/page/next?";
constexpr char kEnd[] = "/end";
constexpr char kSite[] = "x";

struct HostileRow {
  const char* name;
  std::string route;                // the target's prefix on the server
  std::string status;               // Label3 once the target has completed or been given up
  bool https = false;               // served by a server with a self-signed certificate
  double speed = 100;               // of the run's clock
  std::int64_t page_timeout = 60;   // in seconds of the run's clock
  void (*during_load)() = nullptr;  // done once the target's request has arrived
  std::string evidence{};           // requests that show the page did what it does
  std::size_t evidence_count = 1;   // at least this many of them
  std::string forbidden{};          // requests that must never arrive
};

void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.name; }

void KillWebProcesses() {
  for (pid_t pid : WebProcessesOfThisProcess()) kill(pid, SIGKILL);
}

std::size_t CountWithPrefix(const Strings& requests, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
    return r.compare(0, prefix.size(), prefix) == 0;
  }));
}

class HostilePageTest : public ::testing::TestWithParam<HostileRow> {
 protected:
  void SetUp() override {
    const auto& row = GetParam();
    if (row.https) secure_server_ = std::make_unique<LoopbackServer>(LoopbackServer::Tls::kSelfSigned);
    clock_ = std::make_unique<MonotonicClock>(row.speed);
    events_ = std::make_unique<GlibEventProcessing>(row.speed);
  }

  void TearDown() override {
    CloseWindow();
    RunFor(0.05);
  }

  std::string Target() const {
    const auto& row = GetParam();
    return (row.https ? *secure_server_ : server_).Url(row.route);
  }

  // The target's path as the server logs it.
  std::string TargetPath() const { return GetParam().route + kSite; }

  void Open() {
    folder_.Write("web.txt", ListFile({Target(), server_.Url(kNext)}));
    folder_.Write("site.txt", ListFile({"unused.test"}));
    form_ = std::make_unique<Form1>(*clock_, *events_, Form1Links{server_.Url(kEnd), server_.Url(kEnd)});
    form_->LoadLists();
    RunChoice choice;
    choice.settings.page_timeout = GetParam().page_timeout;
    // As in the fast-clock build: a page has 5 real seconds, however fast the clock.
    choice.settings.page_deadline_floor = 5 * GetParam().speed;
    form_->ShowIntroPage(std::move(choice));
    form_->present();
    RunFor(0.3);  // the intro page completes
  }

  void CloseWindow() {
    if (!form_) return;
    form_->set_visible(false);
    form_.reset();
  }

  Form1& form() { return *form_; }

  WorkingFolder folder_;
  LoopbackServer server_;
  std::unique_ptr<LoopbackServer> secure_server_;
  std::unique_ptr<MonotonicClock> clock_;
  std::unique_ptr<GlibEventProcessing> events_;
  std::unique_ptr<Form1> form_;
};

TEST_P(HostilePageTest, ShowsWhatBecameOfThePageAndGoesOnLeavingNothingBehind) {
  const auto& row = GetParam();
  const auto home = std::filesystem::path(g_get_home_dir());
  const auto home_before = EntriesBelow(home);
  const auto processes = WebProcessesBelow(getpid());
  const std::set<pid_t> processes_before(processes.begin(), processes.end());
  Open();
  const std::size_t windows = Gtk::Window::list_toplevels().size();

  std::size_t most_windows = windows;
  Strings captions;  // Label3, each change, while the target is the step in progress
  bool acted = false;
  Observer watch([&] {
    if (!form_) return;  // the window is gone at the end
    most_windows = std::max(most_windows, Gtk::Window::list_toplevels().size());
    if (form().state().BacklinkCount == 1) {
      const std::string caption = form().Label3.Caption();
      if (captions.empty() || captions.back() != caption) captions.push_back(caption);
    }
    if (row.during_load && !acted && server_.Received(TargetPath())) {
      acted = true;
      row.during_load();
    }
  });
  form().Text1.set_text(kSite);
  form().Picture3.signal_click().emit();

  ASSERT_TRUE(WaitUntil([&] { return server_.Received(kEnd); }, 60))
      << "the run did not reach its end; requests: " << ::testing::PrintToString(server_.Requests());
  RunFor(0.3);

  EXPECT_EQ(captions, (Strings{"Load page", row.status}));
  EXPECT_EQ(form().state().BacklinkCount, 2);
  EXPECT_EQ(form().Label5.Caption(), "Total backlinks:  2");

  const Strings requests = server_.Requests();
  EXPECT_EQ(CountWithPrefix(requests, kNext), 1u) << ::testing::PrintToString(requests);
  EXPECT_EQ(CountWithPrefix(requests, kEnd), 1u) << ::testing::PrintToString(requests);
  const auto next = std::find_if(requests.begin(), requests.end(),
                                 [](const std::string& r) { return r.rfind(kNext, 0) == 0; });
  EXPECT_EQ(CountWithPrefix(Strings(next, requests.end()), row.route), 0u)
      << "the page went on loading after the run had moved on: " << ::testing::PrintToString(requests);
  if (!row.evidence.empty()) {
    EXPECT_GE(CountWithPrefix(requests, row.evidence), row.evidence_count)
        << ::testing::PrintToString(requests);
  }
  if (!row.forbidden.empty()) {
    EXPECT_EQ(CountWithPrefix(requests, row.forbidden), 0u) << ::testing::PrintToString(requests);
  }
  EXPECT_EQ(most_windows, windows) << "a dialog or a window opened";
  EXPECT_EQ(EntriesBelow(home), home_before) << "something was written to the home folder";

  CloseWindow();
  auto left_behind = [&] {
    Strings left;
    for (pid_t pid : WebProcessesBelow(getpid())) {
      if (!processes_before.count(pid)) left.push_back(std::to_string(pid));
    }
    return left;
  };
  EXPECT_TRUE(WaitUntil([&] { return left_behind().empty(); }, 10))
      << "web processes left after the window was gone: " << ::testing::PrintToString(left_behind());
}

const HostileRow kRows[] = {
    {.name = "AlertAndConfirmLoops",
     .route = "/alert-loop?",
     .status = "Back link generated ",
     .evidence = "/page/alerts-done?n=200&confirm=true&prompt=answer"},
    {.name = "WindowOpenInALoop",
     .route = "/open-windows?",
     .status = "Back link generated ",
     .evidence = "/page/windows-auto?opened=0",
     .forbidden = "/page/popup-"},
    {.name = "HttpAuthentication", .route = "/auth?", .status = "Load failed: HTTP 401"},
    // The first response the engine cannot show makes it look through its media plugins, which on a busy
    // machine takes longer than a 60-second timeout of the fast clock (0.6 s).
    {.name = "Download",
     .route = "/download?",
     .status = "Load failed: download refused",
     .page_timeout = 2000},
    {.name = "SelfSignedHttps", .route = "/page/secure?", .status = "Load failed: TLS error", .https = true},
    {.name = "RedirectLoop",
     .route = "/redirect-loop?",
     .status = "Load failed: too many redirects",
     .evidence = "/redirect-loop?x",
     .evidence_count = 2},
    // A 20-second wait lasts 5 s: the page reloads itself four times or so within the one step.
    {.name = "ReloadsItselfEverySecond",
     .route = "/reload-every-second?",
     .status = "Back link generated ",
     .speed = 4,
     .evidence = "/reload-every-second?x",
     .evidence_count = 3},
    {.name = "NotModified", .route = "/not-modified?", .status = "Load failed: HTTP 304"},
    {.name = "RedirectToData",
     .route = "/redirect-to?to=data:text/html,",
     .status = "Load failed: redirect to a non-web address"},
    {.name = "RedirectToAboutBlank",
     .route = "/redirect-to?to=about:blank&",
     .status = "Load failed: redirect to a non-web address"},
    // Given 20 s of real time, as a page of that size would be on a real clock, and a 20-second wait of
    // 2 s: on a busy machine the web process may take longer than a wait of the default clock to lay out
    // 20 MB, and only then sends the next target's request.
    {.name = "TwentyMegabytes",
     .route = "/big/20?",
     .status = "Back link generated ",
     .speed = 10,
     .page_timeout = 2000},
    {.name = "EndlessResponse", .route = "/never?", .status = "Load failed: no answer in 60 s"},
    // Given up at its deadline (3 s of real time) while its script keeps the web process busy, before
    // that process counts as not responding (10 s): the next target is still requested, once, at once.
    {.name = "GivenUpWhileItsScriptSpins",
     .route = "/spin?",
     .status = "Load failed: no answer in 300 s",
     .page_timeout = 300},
    {.name = "WebProcessKilledDuringTheLoad",
     .route = "/slow/3000?",
     .status = "Load failed: web process crashed",
     .speed = 10,  // a new web process takes a moment to start for the next target
     .during_load = KillWebProcesses},
};

INSTANTIATE_TEST_SUITE_P(Pages, HostilePageTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<HostileRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace tav::testing
