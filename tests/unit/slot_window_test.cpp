// What the window shows of a run with several pages in flight, on the simulated loop: one fake browser
// a slot, a pane that records the slot it shows, and the fake controls.
#include "run/slot_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_window.h"

namespace tav {
namespace {

using testing::FakeBrowser;
using testing::FakeControls;
using testing::FakeLoop;
using testing::LoopAlarm;
using Strings = std::vector<std::string>;

const std::string kEndPage = "http://end.test/done.html";

class FakePane : public SlotPane {
 public:
  void ShowSlot(std::size_t slot) override { shown = slot; }

  std::optional<std::size_t> shown;  // none until a slot is shown
};

// One program start with `slots` slots over `web`, and `sites` as site.txt.
struct Window {
  Window(const Strings& web, const Strings& sites, std::size_t slots) {
    state.WebList = LineList(web);
    state.SiteList = LineList(sites);
    std::vector<Browser*> pointers;
    for (std::size_t i = 0; i < slots; ++i) {
      browsers.push_back(std::make_unique<FakeBrowser>(
          loop, [this, i](const PageCompletion& page) { window->DocumentComplete(i, page); }));
      browsers.back()->page_left = [this, i](const PageCompletion& page) {
        left.emplace_back(i, page.left_at_end);
        window->PageLeft(i, page);
      };
      pointers.push_back(browsers.back().get());
    }
    window.emplace(state, controls, pane, pointers, loop, alarm, countdown_alarm,
                   RunSettings{.end_page_url = kEndPage, .on_run_ended = {}});
    alarm.SetStep([this] { window->Step(); });
    countdown_alarm.SetStep([this] { window->RefreshCountdown(); });
  }

  void ForEveryBrowser(const std::function<void(FakeBrowser&)>& change) {
    for (auto& browser : browsers) change(*browser);
  }

  void Start(const std::string& typed) {
    controls.site_text = typed;
    window->StartClick();
  }

  // The pane's slot, the site box, the status line and the total, as one line.
  std::string Shown() const {
    std::ostringstream out;
    out << (pane.shown ? std::to_string(*pane.shown) : "-") << " | " << controls.site_text << " | "
        << controls.status_line << " | " << controls.backlink_total;
    return out.str();
  }

  // Every request of every slot, slot by slot.
  Strings Requests() const {
    Strings all;
    for (const auto& browser : browsers) {
      for (const std::string& text : browser->Requested()) all.push_back(text);
    }
    return all;
  }

  FakeLoop loop;
  LoopAlarm alarm{loop};
  LoopAlarm countdown_alarm{loop};
  FakeControls controls{loop};
  FakePane pane;
  RunState state;
  std::vector<std::unique_ptr<FakeBrowser>> browsers;
  std::optional<SlotWindow> window;
  std::vector<std::pair<std::size_t, bool>> left;  // each page given back: its slot, and left_at_end
};

const Strings kWeb = {"http://a.test/?u=", "http://b.test/?u="};

// Start, as for a one-page run: the typed site (Multi Site: site.txt) or nothing at all.
struct StartRow {
  const char* name;
  bool multi_site;
  std::string typed;
  Strings sites;
  Strings requests;       // at once, slot by slot
  std::string site_text;  // afterwards
  bool box_shown;         // the site box, hidden before Start

  friend void PrintTo(const StartRow& row, std::ostream* os) { *os << row.name; }
};

class StartTest : public ::testing::TestWithParam<StartRow> {};

TEST_P(StartTest, StartsWithASiteOnly) {
  const StartRow& row = GetParam();
  Window w(kWeb, row.sites, 2);
  w.controls.multi_site_ticked = row.multi_site;
  w.controls.site_text_visible = false;
  w.Start(row.typed);

  EXPECT_EQ(w.Requests(), row.requests);
  EXPECT_EQ(w.state.Started, !row.requests.empty());
  EXPECT_EQ(w.controls.site_text, row.site_text);
  EXPECT_EQ(w.controls.site_text_visible, row.box_shown);
  EXPECT_EQ(w.controls.status_line, "Load page");
}

INSTANTIATE_TEST_SUITE_P(
    Sites, StartTest,
    ::testing::Values(StartRow{"NoSiteTyped", false, "", {"m.test"}, {}, "", false},
                      StartRow{"SiteTyped",
                               false,
                               "s.test",
                               {"m.test"},
                               {"http://a.test/?u=s.test"},
                               "http://a.test/?u=s.test",
                               false},
                      StartRow{"MultiSiteWithNoSiteInTheList", true, "typed", {}, {}, "typed", false},
                      StartRow{"MultiSite",
                               true,
                               "typed",
                               {"m.test"},
                               {"http://a.test/?u=m.test"},
                               "http://a.test/?u=m.test",
                               true}),
    [](const ::testing::TestParamInfo<StartRow>& row) { return std::string(row.param.name); });

// Start while the run is going, or after it has ended, neither requests anything nor touches the site
// box (Multi Site would empty it) or the site.
TEST(SlotWindow, StartDuringOrAfterARunDoesNothing) {
  Window w(kWeb, {"m.test"}, 2);
  w.controls.multi_site_ticked = true;
  w.Start("");
  const std::string shown_at_start = w.controls.site_text;
  ASSERT_EQ(shown_at_start, "http://a.test/?u=m.test");
  for (double at : {1.0, 10.0, 1000.0}) {
    w.loop.At(at, [&w, at] {
      SCOPED_TRACE(at);
      const std::string before = w.controls.site_text;
      w.controls.site_text_visible = false;
      w.window->StartClick();
      EXPECT_EQ(w.controls.site_text, before);
      EXPECT_FALSE(w.controls.site_text_visible);
    });
  }
  w.loop.RunUntil(2000);

  EXPECT_EQ(w.state.BacklinkCount, 2);
  EXPECT_EQ(w.Requests().size(), 3u) << "two targets and the finish page, once";
}

// Until a page has completed the window shows the first request as a one-page run shows it; from then
// on the pane, the site box and the status line follow the slot that completed last, and the total
// counts every request.
TEST(SlotWindow, ThePaneAndTheStatusLineFollowTheSlotThatCompletedLast) {
  Window w({"http://a.test/?u=", "http://b.test/?u=", "http://c.test/?u="}, {}, 2);
  w.ForEveryBrowser([](FakeBrowser& browser) {
    browser.load_seconds_of["http://a.test/?u=s"] = 5;
    browser.load_seconds_of["http://b.test/?u=s"] = 3;
    browser.outcome["http://b.test/?u=s"] = PageCompletion("http://b.test/?u=s", true, "HTTP 404");
  });
  w.Start("s");

  // Slot 1 begins half a wait after slot 0.
  const std::pair<double, std::string> moments[] = {
      {0, "- | http://a.test/?u=s | Load page | Total backlinks:  1"},
      {5, "0 | http://a.test/?u=s | Back link generated http://a.test/?u=s | Total backlinks:  1"},
      // Slot 1 takes b.test: the request counts, the window goes on showing a.test.
      {10, "0 | http://a.test/?u=s | Back link generated http://a.test/?u=s | Total backlinks:  2"},
      {13, "1 | http://b.test/?u=s | Load failed: HTTP 404 | Total backlinks:  2"},
      {20, "1 | http://b.test/?u=s | Load failed: HTTP 404 | Total backlinks:  3"},
      {22, "0 | http://c.test/?u=s | Back link generated http://c.test/?u=s | Total backlinks:  3"},
  };
  for (const auto& [at, shown] : moments) {
    w.loop.RunUntil(at);
    EXPECT_EQ(w.Shown(), shown) << "at " << at;
  }
}

// The end page (Multi Site: the finish page) is requested in the slot that completed last; its
// completion shows in the status line with no target, and the site box keeps the last target.
struct EndRow {
  const char* name;
  bool multi_site;
  bool end_page_fails;
  std::string status;

  friend void PrintTo(const EndRow& row, std::ostream* os) { *os << row.name; }
};

class EndPageTest : public ::testing::TestWithParam<EndRow> {};

TEST_P(EndPageTest, ShowsWithNoTarget) {
  const EndRow& row = GetParam();
  Window w(kWeb, {"s"}, 2);
  w.controls.multi_site_ticked = row.multi_site;
  w.ForEveryBrowser([&row](FakeBrowser& browser) {
    browser.load_seconds_of["http://b.test/?u=s"] = 4;
    if (row.end_page_fails) browser.outcome[kEndPage] = PageCompletion(kEndPage, true, "HTTP 404");
  });
  w.Start("s");
  w.loop.RunUntil(1000);

  ASSERT_TRUE(w.state.Finished);
  ASSERT_EQ(w.browsers[1]->requests.size(), 2u) << "the end page follows b.test in its slot";
  EXPECT_EQ(w.Shown(), "1 | http://b.test/?u=s | " + row.status + " | Total backlinks:  2");
}

INSTANTIATE_TEST_SUITE_P(Ends, EndPageTest,
                         ::testing::Values(EndRow{"EndPageLoaded", false, false, "Back link generated "},
                                           EndRow{"EndPageFailed", false, true, "Load failed: HTTP 404"},
                                           EndRow{"FinishPage", true, false, "Back link generated "}),
                         [](const ::testing::TestParamInfo<EndRow>& row) {
                           return std::string(row.param.name);
                         });

// The countdown is the time left in the wait of the slot whose page the pane shows, as a one-page run
// counts its own wait, and it changes with the pane. Slot 0 asks a.test at 0 (its wait ends at 20) and
// c.test at 20 (40); slot 1 asks b.test at 10 (30).
TEST(SlotWindow, TheCountdownIsTheShownPagesOwnTimeLeft) {
  Window w({"http://a.test/?u=", "http://b.test/?u=", "http://c.test/?u="}, {}, 2);
  w.ForEveryBrowser([](FakeBrowser& browser) {
    browser.load_seconds_of["http://a.test/?u=s"] = 5;
    browser.load_seconds_of["http://b.test/?u=s"] = 3;
  });
  const std::pair<double, std::string> moments[] = {
      {0.5, "19"},   // slot 0's first wait, as the pane shows slot 0 before any page completed
      {12.5, "7"},   // slot 1's request at 10 leaves it alone
      {13.5, "16"},  // b.test completed at 13: slot 1 is shown
      {20.5, "9"},   // slot 0 has asked c.test, but the pane still shows slot 1
      {22.5, "17"},  // c.test completed at 22
      {39.5, "0"},   // the last second of c.test's wait
      {1000, "0"},   // the run has ended
  };
  Strings seen;
  for (const auto& [at, countdown] : moments)
    w.loop.At(at, [&w, &seen] { seen.push_back(w.controls.countdown_shown); });
  w.Start("s");
  w.loop.RunUntil(1000);

  ASSERT_TRUE(w.state.Finished);
  Strings expected;
  for (const auto& [at, countdown] : moments) expected.push_back(countdown);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(w.controls.countdown.front(), "20") << "a wait counts down from its whole length";
  EXPECT_EQ(std::adjacent_find(w.controls.countdown.begin(), w.controls.countdown.end()),
            w.controls.countdown.end())
      << "a value written again unchanged";
}

// A run ends showing what a one-page run shows at its end: the end page, the run's last target in the
// site box (not the target of the slot that completed last), the end page's outcome in the status line
// and 0 in the countdown. The second slot's page is slow, so it completes after the last target's.
struct LastRow {
  const char* name;
  Strings web;
  Strings sites;
  bool multi_site;
  std::string slow;       // completes after the last target
  std::string site_text;  // at the end

  friend void PrintTo(const LastRow& row, std::ostream* os) { *os << row.name; }
};

class RunEndTest : public ::testing::TestWithParam<LastRow> {};

TEST_P(RunEndTest, ShowsTheLastTargetAndNoTimeLeft) {
  const LastRow& row = GetParam();
  Window w(row.web, row.sites, 2);
  w.controls.multi_site_ticked = row.multi_site;
  w.ForEveryBrowser([&row](FakeBrowser& browser) { browser.load_seconds_of[row.slow] = 30; });
  w.Start("s");
  w.loop.RunUntil(1000);

  ASSERT_TRUE(w.state.Finished);
  const std::string end_page = row.multi_site ? "inline:" : kEndPage;
  for (const auto& browser : w.browsers) {
    const Strings requested = browser->Requested();
    if (std::find(requested.begin(), requested.end(), row.slow) == requested.end()) continue;
    EXPECT_EQ(requested.back().substr(0, end_page.size()), end_page)
        << "the end page follows the slow page in its slot";
  }
  EXPECT_EQ(w.controls.site_text, row.site_text);
  EXPECT_EQ(w.controls.status_line, "Back link generated ");
  EXPECT_EQ(w.controls.countdown_shown, "0");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndTest,
    ::testing::Values(LastRow{"SingleSite",
                              {"http://a.test/?u=", "http://b.test/?u=", "http://c.test/?u="},
                              {},
                              false,
                              "http://b.test/?u=s",
                              "http://c.test/?u=s"},
                      LastRow{"MultiSite",
                              {"http://a.test/?u=", "http://b.test/?u="},
                              {"s", "t"},
                              true,
                              "http://a.test/?u=t",
                              "http://b.test/?u=t"},
                      // A one-page run shows a target the browser refuses as it shows any other.
                      LastRow{"LastTargetRefused",
                              {"http://a.test/?u=", "http://b.test/?u=", "ftp://c.test/?u="},
                              {},
                              false,
                              "http://b.test/?u=s",
                              "ftp://c.test/?u=s"}),
    [](const ::testing::TestParamInfo<LastRow>& row) { return std::string(row.param.name); });

// The program's end gives back every slot's watched page at once, no slot takes another step and the
// countdown stops.
TEST(SlotWindow, EndGivesBackEveryShownPageAndStopsTheRun) {
  Window w({"http://a.test/?u=", "http://b.test/?u=", "http://c.test/?u=", "http://d.test/?u="}, {}, 2);
  w.ForEveryBrowser([](FakeBrowser& browser) {
    for (const char* target : {"http://a.test/?u=s", "http://b.test/?u=s"}) {
      PageCompletion watched(target, false, "");
      watched.watched = true;
      browser.outcome[target] = watched;
    }
  });
  w.Start("s");
  w.loop.RunUntil(15);  // both slots have begun
  w.window->End();
  const std::size_t countdowns = w.controls.countdown.size();
  w.loop.RunUntil(1000);

  EXPECT_EQ(w.left, (std::vector<std::pair<std::size_t, bool>>{{0, true}, {1, true}}));
  EXPECT_EQ(w.Requests(), (Strings{"http://a.test/?u=s", "http://b.test/?u=s"}));
  EXPECT_FALSE(w.state.Finished);
  EXPECT_EQ(w.controls.countdown.size(), countdowns) << "the countdown went on";
}

// Each slot's web process is ended before its 11th request, its 21st and so on (the end page's
// included), never before its first; each slot counts its own requests. At the run's end every slot
// but the end page's has its process ended after its last request.
struct CadenceRow {
  const char* name;
  std::size_t slots;
  std::size_t lines;                            // each on a host of its own
  std::vector<std::vector<std::size_t>> ended;  // slot by slot: the requests made before each end

  friend void PrintTo(const CadenceRow& row, std::ostream* os) { *os << row.name; }
};

class ProcessCadenceTest : public ::testing::TestWithParam<CadenceRow> {};

TEST_P(ProcessCadenceTest, EndsEachSlotsProcessEveryTenRequests) {
  const CadenceRow& row = GetParam();
  Strings web;
  for (std::size_t i = 0; i < row.lines; ++i) web.push_back("http://h" + std::to_string(i) + ".test/?u=");
  Window w(web, {}, row.slots);
  w.Start("s");
  w.loop.RunUntil(1e6);

  ASSERT_TRUE(w.state.Finished);
  for (std::size_t slot = 0; slot < row.slots; ++slot) {
    EXPECT_EQ(w.browsers[slot]->processes_ended, row.ended[slot]) << "slot " << slot;
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, ProcessCadenceTest,
                         ::testing::Values(CadenceRow{"OneSlotWithItsEndPage", 1, 20, {{10, 20}}},
                                           CadenceRow{"TwoSlots", 2, 22, {{10, 11}, {10}}}),
                         [](const ::testing::TestParamInfo<CadenceRow>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace tav
