#include "engine/web_browser.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/fixed.h>
#include <gtkmm/window.h>
#include <signal.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/memory_bounds.h"
#include "run/process_renewing_browser.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/loopback_server.h"

namespace tav {
namespace {

using testing::LoopbackServer;

constexpr double kLoadTimeout = 20;  // generous: the first load also starts the web process
constexpr double kQuietTime = 1.0;   // how long "nothing more" is watched for

// The pane in a window of its own at 0,0, as the program shows it, with every completion kept.
class BrowserPane : public ::testing::Test {
 protected:
  BrowserPane() {
    browser_.SetCompletionHandler(
        [this](const PageCompletion& completion) { completions_.push_back(completion); });
    browser_.widget().set_size_request(kWidth, kHeight);
    fixed_.put(browser_.widget(), 0, 0);
    window_.set_child(fixed_);
    window_.set_default_size(kWidth, kHeight);
    window_.present();
  }

  // Requests `address` and waits for the first completion after it.
  const PageCompletion* Load(const std::string& address) {
    completions_.clear();
    browser_.Navigate(address);
    return WaitForCompletion();
  }

  const PageCompletion* WaitForCompletion(double timeout = kLoadTimeout) {
    if (!WaitForCompletions(1, timeout)) return nullptr;
    return &completions_.front();
  }

  bool WaitForCompletions(size_t count, double timeout) {
    return testing::WaitUntil([&] { return completions_.size() >= count; }, timeout);
  }

  bool WaitForRequest(const std::string& path, double timeout = kLoadTimeout) {
    return testing::WaitUntil([&] { return server_.Received(path); }, timeout);
  }

  // Clicks the middle of the pane once the page has had time to lay itself out.
  void ClickPage() {
    testing::RunFor(0.5);
    ASSERT_TRUE(testing::ClickAt(kWidth / 2, kHeight / 2)) << "xdotool failed";
  }

  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  LoopbackServer server_;
  std::vector<PageCompletion> completions_;
  // The window goes first, taking the view out of the pane before the bridge lets it go.
  WebBrowser browser_;
  Gtk::Fixed fixed_;
  Gtk::Window window_;
};

struct Outcome {
  const char* name;
  std::string address;   // requested
  std::string reported;  // expected completion address
  bool failed;
  std::string reason;
};

// Every kind of target the run may meet, one after another in the same pane, as in a run: each one
// completes exactly once, with its own address and outcome, whatever the one before it did.
TEST_F(BrowserPane, EachTargetCompletesOnceWithItsOutcome) {
  LoopbackServer tls_server(LoopbackServer::Tls::kSelfSigned);
  const std::string refused = LoopbackServer::RefusedUrl();
  const std::vector<Outcome> outcomes = {
      {"page", server_.Url("/page/ok"), server_.Url("/page/ok"), false, ""},
      {"not found", server_.Url("/status/404"), server_.Url("/status/404"), true, "HTTP 404"},
      {"server error", server_.Url("/status/500"), server_.Url("/status/500"), true, "HTTP 500"},
      {"page after an error", server_.Url("/page/again"), server_.Url("/page/again"), false, ""},
      {"refused connection", refused, refused, true, "connection refused"},
      {"redirect", server_.Url("/redirect"), server_.Url("/page/after-redirect"), false, ""},
      {"login", server_.Url("/auth"), server_.Url("/auth"), true, "HTTP 401"},
      {"no content", server_.Url("/status/204"), server_.Url("/status/204"), true, "HTTP 204"},
      {"restricted port", "http://127.0.0.1:1/", "http://127.0.0.1:1/", true, "port blocked"},
      {"download", server_.Url("/download"), server_.Url("/download"), true, "download refused"},
      {"html attachment", server_.Url("/html-attachment"), server_.Url("/html-attachment"), true,
       "download refused"},
      {"download in a frame", server_.Url("/frame?src=/download"), server_.Url("/frame?src=/download"), false,
       ""},
      {"404 in a frame", server_.Url("/frame?src=/status/404"), server_.Url("/frame?src=/status/404"), false,
       ""},
      {"self-signed certificate", tls_server.Url("/page/tls"), tls_server.Url("/page/tls"), true,
       "TLS error"},
      {"upper-case scheme", "HTTP" + server_.Url("/page/upper").substr(4), server_.Url("/page/upper"), false,
       ""},
      // Lists are written in Cyrillic as often as not; the engine reports the address percent-encoded.
      {"Cyrillic path and query", server_.Url("/page/привет?сайт=пример.рф"),
       server_.Url(
           "/page/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82?%D1%81%D0%B0%D0%B9%D1%82=%D0%BF%D1%80%D0%B8%D0%BC"
           "%D0%B5%D1%80.%D1%80%D1%84"),
       false, ""},
      {"last page", server_.Url("/page/last"), server_.Url("/page/last"), false, ""},
  };
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.name);
    const PageCompletion* completion = Load(outcome.address);
    ASSERT_NE(completion, nullptr) << "no completion";
    EXPECT_EQ(completion->address, outcome.reported);
    EXPECT_EQ(completion->failed, outcome.failed);
    EXPECT_EQ(completion->reason, outcome.reason);
    testing::RunFor(0.3);
    EXPECT_EQ(completions_.size(), 1u);
  }
  EXPECT_EQ(testing::ToplevelWindowCount(), 1);
}

// Targets the engine treats in ways of its own, each after the page it meets in a run: the page shown
// before it (loaded first, if any) and the target itself. Each target completes exactly once, with its
// own address and a reason that says what happened, and the pane takes the next request as usual.
TEST_F(BrowserPane, TargetsTheEngineTreatsInItsOwnWayCompleteOnceWithTheirOutcome) {
  struct Case {
    const char* name;
    std::string shown;  // loaded before the target, or empty
    std::string target;
    bool failed;
    std::string reason;
  };
  const std::vector<Case> cases = {
      // A navigation within the page shown: no load event at all.
      {"another fragment of the page shown", server_.Url("/page/spa#/whois/"), server_.Url("/page/spa#/dns/"),
       false, ""},
      {"a fragment after a redirect to a fragment", server_.Url("/redirect-to?to=/page/spa%23one"),
       server_.Url("/page/spa#two"), false, ""},
      // The page shown moves on by itself while the target's server takes its time.
      {"the page shown reloads itself", server_.Url("/reload-after/300"), server_.Url("/slow/1500"), false,
       ""},
      {"the page shown refreshes itself", server_.Url("/reload-every-second"), server_.Url("/slow/2500"),
       false, ""},
      {"not modified", "", server_.Url("/not-modified"), true, "HTTP 304"},
      {"redirect to data:", "", server_.Url("/redirect-to?to=data:text/html,x"), true,
       "redirect to a non-web address"},
      {"redirect to about:blank", "", server_.Url("/redirect-to?to=about:blank"), true,
       "redirect to a non-web address"},
      {"redirect to javascript:", "", server_.Url("/redirect-to?to=javascript:void(0)"), true,
       "redirect to a non-web address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.shown.empty()) {
      ASSERT_NE(Load(c.shown), nullptr) << "the page before did not complete";
    }
    const PageCompletion* completion = Load(c.target);
    ASSERT_NE(completion, nullptr) << "no completion";
    EXPECT_EQ(completion->address, c.target);
    EXPECT_EQ(completion->failed, c.failed);
    EXPECT_EQ(completion->reason, c.reason);
    testing::RunFor(0.3);
    EXPECT_EQ(completions_.size(), 1u);
    const PageCompletion* next = Load(server_.Url("/page/next"));
    ASSERT_NE(next, nullptr) << "the request after it did not complete";
    EXPECT_EQ(next->address, server_.Url("/page/next"));
    EXPECT_FALSE(next->failed) << next->reason;
  }
}

// A server that takes the connection and never answers the TLS handshake: the engine gives up after a
// while, and that is the answer; asking again would only wait as long again.
TEST_F(BrowserPane, HandshakeThatNeverCompletesFailsOnce) {
  testing::SilentServer silent;
  const PageCompletion* completion = Load(silent.HttpsUrl("/page/silent"));
  ASSERT_NE(completion, nullptr);
  EXPECT_EQ(completion->address, silent.HttpsUrl("/page/silent"));
  EXPECT_TRUE(completion->failed);
  EXPECT_EQ(completion->reason, "TLS handshake timed out");
  EXPECT_EQ(silent.Connections(), 1);
  testing::RunFor(kQuietTime);
  EXPECT_EQ(completions_.size(), 1u);
}

// A refused login fails as a cancelled load, which the bridge tells by the login's note. The note comes
// from the network process, on a channel of its own, and may overtake the web process's report of the
// load's start: that report then arrives between the note and the failure. Here it is sent in just there.
TEST_F(BrowserPane, LoginIsReportedWhenTheLoadsStartArrivesAfterItsNote) {
  struct Inject {
    GObject* view;
    bool done = false;
  } inject{G_OBJECT(browser_.widget().gobj())};
  const guint failed_signal = g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW);
  // Runs before the pane's own handler of the failure, after the login's note was taken.
  const gulong hook = g_signal_add_emission_hook(
      failed_signal, 0,
      +[](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
        auto* in = static_cast<Inject*>(data);
        if (!in->done) {
          in->done = true;
          g_signal_emit_by_name(in->view, "load-changed", WEBKIT_LOAD_STARTED);
        }
        return TRUE;
      },
      &inject, nullptr);
  const PageCompletion* completion = Load(server_.Url("/auth"));
  g_signal_remove_emission_hook(failed_signal, hook);
  ASSERT_NE(completion, nullptr);
  EXPECT_TRUE(inject.done);
  EXPECT_EQ(completion->address, server_.Url("/auth"));
  EXPECT_EQ(completion->reason, "HTTP 401");
  testing::RunFor(kQuietTime);
  EXPECT_EQ(completions_.size(), 1u);
}

// Script dialogs are answered at once: OK for confirm, the default text for prompt.
TEST_F(BrowserPane, AlertLoopRunsThroughWithoutADialog) {
  const PageCompletion* completion = Load(server_.Url("/alert-loop"));
  ASSERT_NE(completion, nullptr);
  EXPECT_FALSE(completion->failed) << completion->reason;
  EXPECT_TRUE(WaitForRequest("/page/alerts-done?n=200&confirm=true&prompt=answer"))
      << ::testing::PrintToString(server_.Requests());
  EXPECT_EQ(testing::ToplevelWindowCount(), 1);
}

TEST_F(BrowserPane, WindowOpenAndBlankTargetsOpenNothing) {
  const PageCompletion* completion = Load(server_.Url("/open-windows"));
  ASSERT_NE(completion, nullptr);
  EXPECT_FALSE(completion->failed);
  EXPECT_TRUE(WaitForRequest("/page/windows-auto?opened=0"));

  ClickPage();  // a user gesture: now window.open would be allowed to reach the embedder
  EXPECT_TRUE(WaitForRequest("/page/windows-click?opened=0")) << ::testing::PrintToString(server_.Requests());
  testing::RunFor(kQuietTime);
  EXPECT_FALSE(server_.ReceivedPrefix("/page/popup-"));
  EXPECT_FALSE(server_.Received("/page/blank-target"));
  EXPECT_EQ(testing::ToplevelWindowCount(), 1);
  EXPECT_EQ(completions_.size(), 1u);
}

// File and colour choosers, print, fullscreen, geolocation and notifications, all from a real click.
TEST_F(BrowserPane, PromptsFromAClickOpenNothing) {
  ASSERT_NE(Load(server_.Url("/click-prompts")), nullptr);
  ClickPage();
  EXPECT_TRUE(WaitForRequest("/page/prompts-done?geolocation=error1&notification=denied"))
      << ::testing::PrintToString(server_.Requests());
  testing::RunFor(kQuietTime);
  EXPECT_EQ(testing::ToplevelWindowCount(), 1);
}

// Each request starts as a fresh private window would: the cookies (a server's and 200 of the page's
// own), web storage, IndexedDB and cache storage that a page left are gone for the next request of
// its origin, and pages get no service worker.
TEST_F(BrowserPane, EachRequestFindsNothingThePageBeforeLeft) {
  ASSERT_NE(Load(server_.Url("/leave-state?worker=no")), nullptr);
  ASSERT_TRUE(WaitForRequest("/page/state-left?caches=1&idb=1&worker=skipped"))
      << ::testing::PrintToString(server_.Requests());
  ASSERT_NE(Load(server_.Url("/find-state")), nullptr);
  EXPECT_TRUE(WaitForRequest(
      "/page/state-found?caches=&cookies=0&document=0&idb=none&local=null&session=null&worker=none"))
      << ::testing::PrintToString(server_.Requests());
}

// The toolkit's and the browser's files: downloads, cookies, web storage, caches. Only the sandbox's
// runtime files (and the private GStreamer registry) may appear, and only under XDG_RUNTIME_DIR.
TEST_F(BrowserPane, WritesNoFile) {
  const std::set<std::string> before = testing::FilesUnder(testing::Folders().root);
  for (const char* path : {"/download", "/html-attachment", "/frame?src=/download", "/cookie"}) {
    SCOPED_TRACE(path);
    ASSERT_NE(Load(server_.Url(path)), nullptr);
    // A download that slipped through starts after the completion, and the next request would cancel
    // it before it writes; a run waits after every page, so does this test.
    testing::RunFor(1.5);
  }
  EXPECT_TRUE(WaitForRequest("/page/cookie-done")) << ::testing::PrintToString(server_.Requests());

  std::vector<std::string> written;
  for (const std::string& file : testing::FilesUnder(testing::Folders().root)) {
    if (!before.count(file) && file.compare(0, 8, "runtime/") != 0) written.push_back(file);
  }
  EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
}

// A script or a meta refresh that moves on after the load is the page's own navigation: the request
// has completed once, and the page's next load reports nothing.
TEST_F(BrowserPane, PageThatMovesOnCompletesOnce) {
  struct Case {
    const char* path;
    const char* target;
  };
  for (const Case& c :
       {Case{"/js-redirect", "/page/js-target"}, Case{"/meta-refresh", "/page/meta-target"}}) {
    SCOPED_TRACE(c.path);
    const PageCompletion* completion = Load(server_.Url(c.path));
    ASSERT_NE(completion, nullptr);
    EXPECT_FALSE(completion->failed);
    // The page's own load event comes first, so this is the requested page; had the script been
    // quicker than the load, the one completion would be the target's.
    EXPECT_TRUE(completion->address == server_.Url(c.path) || completion->address == server_.Url(c.target))
        << completion->address;
    EXPECT_TRUE(WaitForRequest(c.target));
    testing::RunFor(kQuietTime);
    EXPECT_EQ(completions_.size(), 1u);
  }
}

// A page that asks "leave this page?" before unloading (it may ask only after a user gesture) is left:
// answered "stay", the next request would be dropped without a trace.
TEST_F(BrowserPane, PageThatAsksBeforeUnloadIsLeft) {
  ASSERT_NE(Load(server_.Url("/beforeunload")), nullptr);
  ClickPage();
  ASSERT_TRUE(WaitForRequest("/page/unload-armed"));
  const PageCompletion* next = Load(server_.Url("/page/after-unload"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->address, server_.Url("/page/after-unload"));
  EXPECT_EQ(testing::ToplevelWindowCount(), 1);
}

// The run may start its next request from the completion handler itself, after any kind of outcome.
TEST_F(BrowserPane, NextRequestMayStartInsideTheCompletion) {
  const std::vector<std::string> chain = {server_.Url("/status/404"), LoopbackServer::RefusedUrl(),
                                          server_.Url("/page/one"),   server_.Url("/download"),
                                          server_.Url("/auth"),       server_.Url("/page/two")};
  browser_.SetCompletionHandler([&](const PageCompletion& completion) {
    completions_.push_back(completion);
    if (completions_.size() < chain.size()) browser_.Navigate(chain[completions_.size()]);
  });
  browser_.Navigate(chain[0]);
  EXPECT_TRUE(WaitForCompletions(chain.size(), kLoadTimeout));
  testing::RunFor(kQuietTime);
  browser_.SetCompletionHandler(nullptr);
  ASSERT_EQ(completions_.size(), chain.size());
  for (size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(completions_[i].address, chain[i]) << i;
  EXPECT_FALSE(completions_.back().failed) << completions_.back().reason;
}

TEST_F(BrowserPane, CrashedWebProcessCompletesTheRequestAndTheNextOneWorks) {
  browser_.Navigate(server_.Url("/never"));
  ASSERT_TRUE(WaitForRequest("/never"));
  testing::RunFor(0.5);  // let the page commit
  std::vector<pid_t> web_processes = testing::WebProcessesOfThisProcess();
  ASSERT_FALSE(web_processes.empty());
  for (pid_t pid : web_processes) kill(pid, SIGKILL);

  const PageCompletion* crashed = WaitForCompletion();
  ASSERT_NE(crashed, nullptr);
  EXPECT_EQ(crashed->address, server_.Url("/never"));
  EXPECT_TRUE(crashed->failed);
  EXPECT_EQ(crashed->reason, "web process crashed");
  testing::RunFor(kQuietTime);
  EXPECT_EQ(completions_.size(), 1u);

  const PageCompletion* next = Load(server_.Url("/page/after-crash"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->address, server_.Url("/page/after-crash"));
  EXPECT_FALSE(next->failed) << next->reason;
}

TEST_F(BrowserPane, CrashBetweenRequestsReportsNothing) {
  ASSERT_NE(Load(server_.Url("/page/before")), nullptr);
  completions_.clear();
  for (pid_t pid : testing::WebProcessesOfThisProcess()) kill(pid, SIGKILL);
  testing::RunFor(kQuietTime);
  EXPECT_TRUE(completions_.empty());

  const PageCompletion* next = Load(server_.Url("/page/after-crash"));
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->failed) << next->reason;
}

// A page that never finishes holds the run; nothing is made up for it.
TEST_F(BrowserPane, PageThatNeverEndsReportsNothing) {
  browser_.Navigate(server_.Url("/never"));
  ASSERT_TRUE(WaitForRequest("/never"));
  testing::RunFor(3.0);
  EXPECT_TRUE(completions_.empty());
}

// Our own next request cancels the load in progress: only the next one reports, with its own outcome.
TEST_F(BrowserPane, SupersededLoadReportsNothing) {
  struct Case {
    const char* name;
    std::string first;     // "about:…" for an inline page
    const char* wait_for;  // a request the first load must have made before the second, or nullptr
    std::string second;
  };
  const std::vector<Case> cases = {
      {"at once", server_.Url("/page/a"), nullptr, server_.Url("/page/b")},
      {"an error page at once", server_.Url("/status/404"), nullptr, server_.Url("/page/b")},
      {"waiting for the server", server_.Url("/slow/5000"), "/slow/5000", server_.Url("/page/c")},
      {"committed, never ending", server_.Url("/never"), "/never", server_.Url("/page/d")},
      {"onto an error page", server_.Url("/slow/5000"), "/slow/5000", server_.Url("/status/404")},
      {"an inline page at once", "about:<html><body>inline</body></html>", nullptr, server_.Url("/page/e")},
      {"an inline page still loading a picture",
       "about:<html><body><img src=\"" + server_.Url("/never?picture") + "\"></body></html>",
       "/never?picture", server_.Url("/page/f")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    completions_.clear();
    if (c.first.compare(0, 6, "about:") == 0) {
      browser_.NavigateInline(c.first);
    } else {
      browser_.Navigate(c.first);
    }
    if (c.wait_for != nullptr) {
      ASSERT_TRUE(WaitForRequest(c.wait_for));
    }
    browser_.Navigate(c.second);
    ASSERT_TRUE(WaitForCompletions(1, kLoadTimeout));
    testing::RunFor(kQuietTime);
    ASSERT_EQ(completions_.size(), 1u);
    EXPECT_EQ(completions_[0].address, c.second);
    bool second_is_error = c.second.find("/status/404") != std::string::npos;
    EXPECT_EQ(completions_[0].failed, second_is_error) << completions_[0].reason;
  }
}

// The load before a request may still be on its way: the engine can report its start, its cancelling
// and its end only after the request was made (the intro page not yet shown when Start is pressed, a
// page that reloads itself just then). Here the next request is made at a chosen point of the first
// load: just after the engine was let through to it (before it has started, so that its whole report
// comes after the request), or the moment it reports its start or its commit.
TEST_F(BrowserPane, RequestMadeWhileTheLoadBeforeItIsUnderWayCompletesOnceWithItsOwnOutcome) {
  enum class When { kLetThrough, kStarted, kCommitted };
  struct Case {
    const char* name;
    std::string first;  // "about:…" for an inline page
    When when;
    std::string second;
    bool second_fails;
  };
  const std::string intro = "about:<p>intro</p><img src=\"" + server_.Url("/never?picture") + "\">";
  const std::vector<Case> cases = {
      {"inline page let through", intro, When::kLetThrough, server_.Url("/page/a"), false},
      {"inline page starting", intro, When::kStarted, server_.Url("/page/b"), false},
      {"inline page committed", intro, When::kCommitted, server_.Url("/page/c"), false},
      {"page let through", server_.Url("/slow/3000"), When::kLetThrough, server_.Url("/page/d"), false},
      {"page starting", server_.Url("/slow/3000"), When::kStarted, server_.Url("/page/e"), false},
      {"page committed", server_.Url("/never"), When::kCommitted, server_.Url("/page/f"), false},
      {"page let through, then an error page", server_.Url("/slow/3000"), When::kLetThrough,
       server_.Url("/status/404"), true},
  };
  struct Trigger {
    WebBrowser* browser;
    const Case* row = nullptr;
    bool done = false;
    void Fire() {
      if (row == nullptr || done) return;
      done = true;
      browser->Navigate(row->second);
    }
  } trigger{&browser_};
  auto* view = WEBKIT_WEB_VIEW(browser_.widget().gobj());
  // Connected after the pane's own handler, so the pane has seen the event when the request is made.
  const gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Trigger* t) {
        if (t->row == nullptr) return;
        if ((t->row->when == When::kStarted && event == WEBKIT_LOAD_STARTED) ||
            (t->row->when == When::kCommitted && event == WEBKIT_LOAD_COMMITTED)) {
          t->Fire();
        }
      }),
      &trigger);
  // The navigation policy is answered during this emission; the request follows right after it, before
  // anything else the engine has to say.
  const guint policy_signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      policy_signal, 0,
      +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        auto* t = static_cast<Trigger*>(data);
        if (t->row != nullptr && !t->done && t->row->when == When::kLetThrough &&
            g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          g_idle_add_full(
              G_PRIORITY_HIGH,
              +[](gpointer armed) -> gboolean {
                static_cast<Trigger*>(armed)->Fire();
                return G_SOURCE_REMOVE;
              },
              t, nullptr);
        }
        return TRUE;
      },
      &trigger, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completions_.clear();
    trigger.row = &c;
    trigger.done = false;
    if (c.first.compare(0, 6, "about:") == 0) {
      browser_.NavigateInline(c.first);
    } else {
      browser_.Navigate(c.first);
    }
    ASSERT_TRUE(testing::WaitUntil([&] { return trigger.done; }, kLoadTimeout));
    ASSERT_TRUE(WaitForCompletions(1, kLoadTimeout));
    testing::RunFor(kQuietTime);
    ASSERT_EQ(completions_.size(), 1u);
    EXPECT_EQ(completions_[0].address, c.second);
    EXPECT_EQ(completions_[0].failed, c.second_fails) << completions_[0].reason;
  }
  trigger.row = nullptr;
  g_signal_remove_emission_hook(policy_signal, hook);
  g_signal_handler_disconnect(view, handler);
}

TEST_F(BrowserPane, InlinePageIsShownAndCompletes) {
  browser_.NavigateInline(
      "about:<!DOCTYPE html><html><head><title>intro</title></head><body><p>Привет</p>"
      "<img src=\"" +
      server_.Url("/page/inline-image") + "\"></body></html>");
  const PageCompletion* completion = WaitForCompletion();
  ASSERT_NE(completion, nullptr);
  EXPECT_EQ(completion->address, "about:blank");
  EXPECT_FALSE(completion->failed);
  EXPECT_TRUE(server_.Received("/page/inline-image"));  // the HTML after "about:" was the page

  EXPECT_THROW(browser_.NavigateInline("<html></html>"), RequestRefused);
}

// List files travel between users: an entry that is not a web address must neither run nor open
// anything, and the pane stays as it was: the request in progress goes on and reports as usual.
TEST_F(BrowserPane, NavigateRefusesWhatIsNotAWebAddress) {
  browser_.Navigate(server_.Url("/slow/1500"));
  ASSERT_TRUE(WaitForRequest("/slow/1500"));
  const std::string page_path = server_.Url("/page/x").substr(std::string("http://").size());
  const std::vector<std::string> refused = {
      "",
      "not a url",
      "javascript:alert(1)",
      " javascript:alert(1)",
      "java\tscript:alert(1)",
      "JavaScript:alert(1)",
      "file:///etc/passwd",
      "about:blank",
      "data:text/html,x",
      "ftp://x/",
      "http://",
      "http:///page/x",
      "http:page/x",
      page_path,                    // no scheme
      "http://127.0.0.1\n/page/x",  // a line break WebKit would silently drop
  };
  for (const std::string& address : refused) {
    SCOPED_TRACE(::testing::PrintToString(address));
    EXPECT_THROW(browser_.Navigate(address), RequestRefused);
  }
  const PageCompletion* completion = WaitForCompletion();
  ASSERT_NE(completion, nullptr);
  EXPECT_EQ(completion->address, server_.Url("/slow/1500"));
  EXPECT_FALSE(completion->failed) << completion->reason;
  testing::RunFor(kQuietTime);
  EXPECT_EQ(completions_.size(), 1u);
  EXPECT_EQ(server_.Requests(), std::vector<std::string>{"/slow/1500"});
}

// A request that has not answered is given up at once, with the reason given, and only once; the
// next request is served as usual.
TEST_F(BrowserPane, AbandonedRequestCompletesOnceWithTheReasonGiven) {
  for (const char* path : {"/silent", "/headers-only", "/trickle", "/never"}) {
    SCOPED_TRACE(path);
    completions_.clear();
    browser_.Navigate(server_.Url(path));
    ASSERT_TRUE(WaitForRequest(path));
    testing::RunFor(0.5);
    browser_.Abandon("no answer in 60 s");
    ASSERT_EQ(completions_.size(), 1u) << "reported before Abandon returns";
    EXPECT_EQ(completions_[0].address, server_.Url(path));
    EXPECT_TRUE(completions_[0].failed);
    EXPECT_EQ(completions_[0].reason, "no answer in 60 s");
    browser_.Abandon("again");
    testing::RunFor(kQuietTime);
    EXPECT_EQ(completions_.size(), 1u) << "nothing more for an abandoned request";

    const PageCompletion* next = Load(server_.Url(std::string("/page/after") + path));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->address, server_.Url(std::string("/page/after") + path));
    EXPECT_FALSE(next->failed) << next->reason;
  }
}

TEST_F(BrowserPane, WebProcessThatStopsAnsweringIsEndedAndTheViewWorksAgain) {
  browser_.Navigate(server_.Url("/spin"));
  ASSERT_TRUE(WaitForRequest("/spin"));
  const PageCompletion* spun = WaitForCompletion(30);
  ASSERT_NE(spun, nullptr);
  EXPECT_EQ(spun->address, server_.Url("/spin"));
  EXPECT_TRUE(spun->failed);
  EXPECT_EQ(spun->reason, "web process not responding");
  testing::RunFor(kQuietTime);
  EXPECT_EQ(completions_.size(), 1u);

  const PageCompletion* next = Load(server_.Url("/page/after-spin"));
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->failed) << next->reason;
}

// A page that would take the machine's memory is ended with a reason of its own, and the pane works
// again for the next target: one whose script allocates without end (its load held open by an image
// that comes late, so that it ends while it is still the request's), and one whose answer is far
// larger than any page, with and without a length. An answer streamed without end keeps the web
// process's main thread busy taking it in: on a machine of few cores the process may stop answering
// for long before its memory reaches the bound, and is ended as not responding, which ends the page
// as well.
TEST_F(BrowserPane, PageThatWouldTakeTheMachinesMemoryFailsWithItsOwnReason) {
  server_.AddPage("/allocate-forever",
                  "<!DOCTYPE html><html><head><title>greedy</title></head><body><p>greedy</p>"
                  "<script>var kept = []; (function grow() { for (var i = 0; i < 8; ++i) "
                  "kept.push(new Array(1 << 20).fill(kept.length)); "
                  "if (kept.length < 400) setTimeout(grow, 0); })();</script>"
                  "<img src=\"/slow/30000\"></body></html>");
  const std::string used_too_much = "page used more than 1000 MB of memory";
  const Outcome outcomes[] = {
      {"allocates without end", server_.Url("/allocate-forever"), "", true, used_too_much},
      {"larger than its bound", server_.Url("/endless-announced"), "", true, "page larger than 100 MB"},
      {"streamed without a length", server_.Url("/endless"), "", true, used_too_much},
  };
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.name);
    const PageCompletion* ended = Load(outcome.address);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->address, outcome.address);
    EXPECT_TRUE(ended->failed);
    if (outcome.address == server_.Url("/endless") && ended->reason == "web process not responding") {
      SUCCEED() << "ended as not responding before its memory reached the bound";
    } else {
      EXPECT_EQ(ended->reason, outcome.reason);
    }
    const PageCompletion* next = Load(server_.Url("/page/after"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->failed) << next->reason;
  }
}

// The web process of a heavy page still holds its memory when the page is left; a slot's browser
// gives the next page a fresh process, which holds only what that page needs.
TEST_F(BrowserPane, ASlotsNextPageAfterAHeavyOneGetsAFreshProcess) {
  server_.AddPage("/heavy",
                  "<!DOCTYPE html><html><head><title>heavy</title></head><body><p>heavy</p>"
                  "<script>var kept = []; for (var i = 0; i < 25; ++i) "
                  "kept.push(new Array(1 << 20).fill(i));</script></body></html>");
  ProcessRenewingBrowser slot(browser_);
  completions_.clear();
  slot.Navigate(server_.Url("/heavy"));
  ASSERT_NE(WaitForCompletion(), nullptr);
  EXPECT_FALSE(completions_.front().failed) << completions_.front().reason;
  EXPECT_TRUE(testing::WaitUntil([&] { return browser_.WebProcessMemoryMb() > kWebProcessKeptMemoryMb; },
                                 kLoadTimeout))
      << "the heavy page's process holds " << browser_.WebProcessMemoryMb() << " MB";

  completions_.clear();
  slot.Navigate(server_.Url("/page/light"));
  ASSERT_NE(WaitForCompletion(), nullptr);
  EXPECT_FALSE(completions_.front().failed) << completions_.front().reason;
  EXPECT_TRUE(testing::WaitUntil([&] { return browser_.WebProcessMemoryMb() > 0; }, kLoadTimeout));
  EXPECT_LT(browser_.WebProcessMemoryMb(), kWebProcessKeptMemoryMb);
}

// The web process watch must not take a slow answer for a stuck process, also when the engine moves
// the view to a new web process for a page of another site.
TEST_F(BrowserPane, SlowPageOfAnotherSiteIsNotTakenForAStuckProcess) {
  ASSERT_NE(Load(server_.Url("/page/first-site")), nullptr);
  std::string other_site = server_.Url("/slow/12000");
  other_site.replace(other_site.find("127.0.0.1"), 9, "localhost");
  const PageCompletion* slow = Load(other_site);
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->address, other_site);
  EXPECT_FALSE(slow->failed) << slow->reason;
}

// The web processes below this process: the commands named WebKitWebProces whose parent chain leads
// here.
std::vector<pid_t> WebProcessesOfThisProcess() {
  std::vector<pid_t> found;
  GDir* proc = g_dir_open("/proc", 0, nullptr);
  if (proc == nullptr) return found;
  for (const char* name = g_dir_read_name(proc); name != nullptr; name = g_dir_read_name(proc)) {
    if (!g_ascii_isdigit(name[0])) continue;
    auto parent_and_command = [](pid_t pid, std::string* command) {
      gchar* text = nullptr;
      if (!g_file_get_contents(("/proc/" + std::to_string(pid) + "/stat").c_str(), &text, nullptr, nullptr)) {
        return pid_t{0};
      }
      const std::string stat(text);
      g_free(text);
      const auto open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return pid_t{0};
      if (command != nullptr) *command = stat.substr(open + 1, close - open - 1);
      return static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
    };
    const pid_t pid = static_cast<pid_t>(std::atoi(name));
    std::string command;
    pid_t parent = parent_and_command(pid, &command);
    if (command != "WebKitWebProces") continue;
    for (int depth = 0; parent > 1 && depth < 8; ++depth) {
      if (parent == getpid()) {
        found.push_back(pid);
        break;
      }
      parent = parent_and_command(parent, nullptr);
    }
  }
  g_dir_close(proc);
  return found;
}

// A web process that the machine gives no processor time (so busy that the page runs only now and
// then; here it is stopped outright for longer than the watch waits) is slow, not stuck: its page is
// not ended as not responding, and it loads once the process runs again.
TEST_F(BrowserPane, AWebProcessStarvedOfTheProcessorIsNotTakenForAStuckOne) {
  ASSERT_NE(Load(server_.Url("/page/before-the-starved-one")), nullptr);
  completions_.clear();
  browser_.Navigate(server_.Url("/slow/13000"));
  ASSERT_TRUE(WaitForRequest("/slow/13000"));
  const std::vector<pid_t> processes = WebProcessesOfThisProcess();
  ASSERT_FALSE(processes.empty()) << "no web process found";
  for (pid_t pid : processes) kill(pid, SIGSTOP);
  testing::RunFor(12);
  for (pid_t pid : processes) kill(pid, SIGCONT);
  const PageCompletion* starved = WaitForCompletion(30);
  ASSERT_NE(starved, nullptr);
  EXPECT_FALSE(starved->failed) << starved->reason;
  EXPECT_EQ(starved->address, server_.Url("/slow/13000"));
}

// A page that keeps more than a core busy once its request has completed (here three Workers in endless
// loops) is ended with its web process after a minute, and the next request is not held up by it.
TEST_F(BrowserPane, APageWhoseWorkersKeepCoresBusyAfterItsCompletionIsEnded) {
  server_.AddPage("/busy-workers",
                  "<!doctype html><title>busy</title><p>busy</p><script>"
                  "for (let i = 0; i < 3; ++i) new Worker(URL.createObjectURL("
                  "new Blob(['for (;;) {}'], {type: 'text/javascript'})));</script>");
  const PageCompletion* busy = Load(server_.Url("/busy-workers"));
  ASSERT_NE(busy, nullptr);
  EXPECT_FALSE(busy->failed) << busy->reason;
  const std::vector<pid_t> processes = WebProcessesOfThisProcess();
  ASSERT_FALSE(processes.empty()) << "no web process found";
  testing::RunFor(75);
  for (pid_t pid : processes) {
    EXPECT_NE(kill(pid, 0), 0) << "web process " << pid << " still runs";
  }
  EXPECT_EQ(completions_.size(), 1u) << "the ending was reported";
  const PageCompletion* next = Load(server_.Url("/page/after-the-busy-one"));
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->failed) << next->reason;
}

// The page shown holds its web process as it is left (a script in a handler of its leaving): the next
// request is not held up by it and reaches its server once, on the same site or another. Of another
// site it loads in a process of its own; of the same site it loads in the held process, and fails.
struct HeldOnLeaving {
  const char* name;
  const char* event;  // the handler that spins
  bool other_site;    // the next request is for another site, which the engine gives another process
};

constexpr char kHeld[] = "web process held by the page before";

void PrintTo(const HeldOnLeaving& row, std::ostream* os) { *os << row.name; }

class HeldOnLeavingTest : public BrowserPane, public ::testing::WithParamInterface<HeldOnLeaving> {};

TEST_P(HeldOnLeavingTest, TheNextRequestGoesOutOnceAndCompletes) {
  const HeldOnLeaving& row = GetParam();
  server_.AddPage("/held-on-leaving", std::string("<!doctype html><title>held</title><p>held</p><script>"
                                                  "addEventListener('") +
                                          row.event +
                                          "', function() { var end = Date.now() + 60000;"
                                          " while (Date.now() < end) {} });</script>");
  ASSERT_NE(Load(server_.Url("/held-on-leaving")), nullptr);
  std::string next_address = server_.Url("/page/after-the-held-one");
  if (row.other_site) next_address.replace(next_address.find("127.0.0.1"), 9, "localhost");
  const PageCompletion* next = Load(next_address);
  ASSERT_NE(next, nullptr) << "the request after it did not complete";
  EXPECT_EQ(next->failed, !row.other_site) << next->reason;
  if (!row.other_site) {
    EXPECT_EQ(next->reason, kHeld);
  }
  EXPECT_EQ(next->address, next_address);
  testing::RunFor(3);
  EXPECT_EQ(completions_.size(), 1u);
  const std::vector<std::string> requests = server_.Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/page/after-the-held-one"), 1)
      << ::testing::PrintToString(requests);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HeldOnLeavingTest,
    ::testing::Values(HeldOnLeaving{"PagehideSameSite", "pagehide", false},
                      HeldOnLeaving{"UnloadSameSite", "unload", false},
                      HeldOnLeaving{"VisibilityChangeSameSite", "visibilitychange", false},
                      HeldOnLeaving{"PagehideOtherSite", "pagehide", true},
                      HeldOnLeaving{"UnloadOtherSite", "unload", true}),
    [](const ::testing::TestParamInfo<HeldOnLeaving>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tav
