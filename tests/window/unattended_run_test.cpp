// Runs of the real window on the real browser that no page can hold: pages that never answer, answer
// late or keep their web process busy, the end of a run after a late last target, and Start pressed
// while a run is going or after it has ended.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "options/proxy_address.h"
#include "tests/gui/loopback_server.h"
#include "window_fixture.h"

namespace tav::testing {
namespace {

using Strings = std::vector<std::string>;

class UnattendedRunTest : public WindowTest {
 protected:
  void StartRun() { form().Picture3.signal_click().emit(); }

  // Runs until the run has ended and its end page has been asked for.
  bool RunToTheEnd(double seconds) {
    return WaitUntil([this] { return form().state().Finished && EndPageAskedFor(); }, seconds);
  }
  bool EndPageAskedFor() {
    return form().Check2.get_active() ? !form().state().FinishPage.empty() : server.Received("/end");
  }

  // The status line the first target left, and whether the server saw `next` before it was written.
  struct FirstStatus {
    FirstStatus(UnattendedRunTest& test, std::string next)
        : watch([this, &test, next = std::move(next)] {
            const auto caption = test.Caption(test.form().Label3);
            if (status.empty() && test.form().state().BacklinkCount == 1 && caption != "Load page") {
              status = caption;
            }
            if (status.empty() && test.server.Received(next)) next_came_before = true;
          }) {}
    std::string status;
    bool next_came_before = false;
    Observer watch;
  };

  LoopbackServer server;
};

struct StalledRow {
  const char* name;
  std::string path;
  std::int64_t page_timeout;  // run seconds; the clock runs kSpeed times faster
  std::string status;

  friend void PrintTo(const StalledRow& row, std::ostream* os) { *os << row.name; }
};

class StalledPageTest : public UnattendedRunTest, public ::testing::WithParamInterface<StalledRow> {};

TEST_P(StalledPageTest, FailsWithItsReasonAndTheNextTargetFollows) {
  const auto& row = GetParam();
  Open({server.Url(row.path + "?"), server.Url("/page/next?")}, {"one"}, server.Url("/end"),
       PageTimeout(row.page_timeout));
  FirstStatus first(*this, "/page/next?x");
  form().Text1.set_text("x");
  StartRun();
  ASSERT_TRUE(RunToTheEnd(60));

  EXPECT_EQ(first.status, row.status);
  EXPECT_FALSE(first.next_came_before) << "the next target was asked for before the page was given up";
  EXPECT_EQ(server.Requests(), (Strings{row.path + "?x", "/page/next?x", "/end"}));
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:  2");
}

// A 60-second timeout is 0.6 s here; the web process watch is on the real clock (10 s), so the busy
// page's run gives its pages 30 s.
INSTANTIATE_TEST_SUITE_P(
    Pages, StalledPageTest,
    ::testing::Values(StalledRow{"NeverAnswers", "/silent", 60, "Load failed: no answer in 60 s"},
                      StalledRow{"HeadersThenNothing", "/headers-only", 60, "Load failed: no answer in 60 s"},
                      StalledRow{"AByteASecond", "/trickle", 60, "Load failed: no answer in 60 s"},
                      StalledRow{"ScriptThatNeverEnds", "/spin", 3000,
                                 "Load failed: web process not responding"}),
    [](const ::testing::TestParamInfo<StalledRow>& row) { return std::string(row.param.name); });

TEST_F(UnattendedRunTest, APageAnsweringAfterTheWaitIsNotCut) {
  Open({server.Url("/slow/3000?"), server.Url("/page/next?")}, {"one"}, server.Url("/end"),
       PageTimeout(1000));  // 10 s
  FirstStatus first(*this, "/page/next?x");
  form().Text1.set_text("x");
  StartRun();
  ASSERT_TRUE(RunToTheEnd(30));
  EXPECT_EQ(first.status, "Back link generated ") << "its completion moved the run on";
  EXPECT_FALSE(first.next_came_before);
  EXPECT_EQ(server.Requests(), (Strings{"/slow/3000?x", "/page/next?x", "/end"}));
}

// The last target answers after its wait: the end page, or the finish page, comes only after it. The
// status line the view shows as it starts loading the end page tells whether the last target had
// completed by then (the step writes nothing for the end page itself).
class LateLastTargetTest : public UnattendedRunTest, public ::testing::WithParamInterface<bool> {
 protected:
  static void OnLoadChanged(GObject* view, int event, gpointer data) {
    constexpr int kLoadStarted = 0;
    auto* self = static_cast<LateLastTargetTest*>(data);
    if (event != kLoadStarted || !self->status_at_end.empty()) return;
    gchar* raw_uri = nullptr;
    g_object_get(view, "uri", &raw_uri, nullptr);
    const std::string uri = raw_uri != nullptr ? raw_uri : "";
    g_free(raw_uri);
    const bool end_page = self->GetParam() ? self->form().state().Finished && uri == "about:blank"
                                           : uri == self->server.Url("/slow/500");
    if (end_page) self->status_at_end = self->Caption(self->form().Label3);
  }

  std::string status_at_end;
};

TEST_P(LateLastTargetTest, TheEndPageComesAfterIt) {
  const bool multi_site = GetParam();
  Open({server.Url("/page/a?"), server.Url("/slow/2000?")}, {"one"}, server.Url("/slow/500"),
       PageTimeout(1000));
  GObject* view = G_OBJECT(form().WebBrowser1.widget().gobj());
  const gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  if (multi_site) {
    form().Check2.set_active(true);
  } else {
    form().Text1.set_text("one");
  }
  StartRun();
  ASSERT_TRUE(WaitUntil([this] { return !status_at_end.empty(); }, 30));
  g_signal_handler_disconnect(view, handler);
  EXPECT_EQ(status_at_end, "Back link generated ") << "the end page came while the last target was loading";
  EXPECT_TRUE(server.Received("/slow/2000?one"));
  EXPECT_EQ(form().state().BacklinkCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, LateLastTargetTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "MultiSite" : "SingleSite");
                         });

// Start clicked again during the first wait and while the first page is late: the server sees the
// same requests as without the clicks, none of them early and none built from an address.
class StartAgainTest : public UnattendedRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartAgainTest, ChangesNothing) {
  const bool multi_site = GetParam();
  Open({server.Url("/slow/1000?"), server.Url("/page/b?")}, {"one"}, server.Url("/end"), PageTimeout(1000));
  if (multi_site) {
    form().Check2.set_active(true);
  } else {
    form().Text1.set_text("one");
  }
  int clicks = 0;
  gint64 first_seen = 0;
  FirstStatus first(*this, "/page/b?one");
  Observer watch([&] {
    const gint64 now = g_get_monotonic_time();
    if (first_seen == 0 && server.Received("/slow/1000?one")) first_seen = now;
    // Once in the wait (0.2 s), once after it while the page is still loading.
    if (first_seen != 0 && clicks == 0 && now - first_seen > 50000) {
      ++clicks;
      StartRun();
    }
    if (clicks == 1 && now - first_seen > 500000) {
      ++clicks;
      StartRun();
    }
  });
  StartRun();
  ASSERT_TRUE(RunToTheEnd(30));
  EXPECT_EQ(clicks, 2);
  const Strings targets = {"/slow/1000?one", "/page/b?one"};
  EXPECT_EQ(server.Requests(), multi_site ? targets : (Strings{targets[0], targets[1], "/end"}));
  EXPECT_EQ(first.status, "Back link generated ");
  EXPECT_FALSE(first.next_came_before) << "the second target came before the first completed";
  EXPECT_EQ(form().state().BacklinkCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, StartAgainTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "MultiSite" : "SingleSite");
                         });

TEST_F(UnattendedRunTest, StartAfterAFinishedSingleSiteRunDoesNothing) {
  Open({server.Url("/page/a?")}, {"one"}, server.Url("/end"));
  form().Text1.set_text("one");
  StartRun();
  ASSERT_TRUE(RunToTheEnd(30));
  RunFor(0.3);
  server.ClearRequests();
  const auto status = Caption(form().Label3);

  StartRun();
  RunFor(1.0);  // five waits
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(form().Timer1.armed());
  EXPECT_EQ(Caption(form().Label3), status);
  EXPECT_EQ(form().state().BacklinkCount, 1);
}

// A proxy's login is for the proxy alone: no caption of the window ever shows its password, also when
// the proxy refuses and every page fails.
TEST_F(UnattendedRunTest, AProxyPasswordNeverShowsInTheWindow) {
  Open({server.Url("/page/a?"), server.Url("/page/b?")}, {"one"}, server.Url("/end"));
  const std::string refused = LoopbackServer::RefusedUrl();  // http://127.0.0.1:PORT/
  const auto proxy = ParseProxyAddress("http://tav:s3cret@" + refused.substr(7, refused.size() - 8));
  ASSERT_TRUE(std::holds_alternative<ProxyAddress>(proxy));
  form().WebBrowser1.SetProxy(std::get<ProxyAddress>(proxy));
  Strings shown;
  Observer watch([&] {
    for (const FixedLabel* label : {&form().Label1, &form().Label2, &form().Label3, &form().Label5}) {
      shown.push_back(Caption(*label));
    }
    shown.push_back(form().Text1.get_text());
    shown.push_back(form().get_title());
  });
  form().Text1.set_text("x");
  StartRun();
  // The end page goes through the proxy too, so the server never sees it.
  ASSERT_TRUE(WaitUntil([this] { return form().state().Finished; }, 60));
  RunFor(1);
  EXPECT_EQ(Caption(form().Label3), "Load failed: proxy refused");
  EXPECT_EQ(Caption(form().Label5), "Total backlinks:  2");
  EXPECT_TRUE(server.Requests().empty()) << "a page went past the proxy";
  for (const std::string& text : shown) EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

}  // namespace
}  // namespace tav::testing
