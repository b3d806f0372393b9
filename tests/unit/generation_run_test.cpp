#include "run/generation_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_window.h"
#include "pages/builtin_pages.h"
#include "run/window_commands.h"

namespace tav {
namespace {

using testing::FakeBrowser;
using testing::FakeControls;
using testing::FakeLoop;
using Strings = std::vector<std::string>;

// The fake browser accepts only http and https addresses, so this must be one of them or the
// request for the end page would throw.
const std::string kEndPage = "http://end.test/done.html";

// What the window shows after a step has returned.
struct AfterStep {
  std::string status_line;
  std::string backlink_total;
  std::string site_text;
  bool timer_armed;
  std::int64_t backlinks;

  // Memberwise equality lets a test compare a whole vector of snapshots with one EXPECT_EQ.
  bool operator==(const AfterStep&) const = default;
};

// GoogleTest prints a failed comparison through this operator, in the same field order as the
// initializers in the tests, so a printed row can be held against the expected one.
std::ostream& operator<<(std::ostream& os, const AfterStep& s) {
  return os << "{\"" << s.status_line << "\", \"" << s.backlink_total << "\", \"" << s.site_text << "\", "
            << (s.timer_armed ? "armed" : "disarmed") << ", " << s.backlinks << "}";
}

class GenerationRunTest : public ::testing::Test {
 protected:
  GenerationRunTest() {
    loop.SetTickHandler([this] {
      if (in_tick_) {  // a tick from inside the running step's wait
        run->Step();
        return;
      }
      in_tick_ = true;
      run->Step();
      in_tick_ = false;
      steps.push_back({controls.status_line, controls.backlink_total, controls.site_text, loop.timer_armed(),
                       state.BacklinkCount});
    });
  }

  void Lists(Strings web, Strings sites) {
    state.WebList = LineList(web);
    state.SiteList = LineList(sites);
  }
  void Type(const std::string& text) { controls.site_text = text; }
  void TickMultiSite() {
    controls.multi_site_ticked = true;
    commands.MultiSiteToggled();
  }
  void TickExtraSlow(bool ticked) {
    controls.extra_slow_ticked = ticked;
    commands.ExtraSlowToggled();
  }
  void Start() { run->StartClick(); }
  // The run made again, before its start, with `seconds` as its page timeout and `floor` as its page
  // deadline floor.
  void PageTimeout(std::int64_t seconds, double floor = 0) {
    run.emplace(state, controls, browser, loop, loop,
                RunSettings{.page_timeout = seconds,
                            .page_deadline_floor = floor,
                            .report = nullptr,
                            .end_page_url = kEndPage,
                            .on_run_ended = {}});
  }
  void RunFor(double seconds) { loop.RunUntil(loop.Now() + seconds); }
  void RunToEnd() { loop.RunUntil(1e7); }

  FakeLoop loop;
  FakeControls controls{loop};
  RunState state;
  FakeBrowser browser{loop, [this](const PageCompletion& page) { run->DocumentComplete(page); }};
  std::optional<GenerationRun> run{std::in_place,
                                   state,
                                   controls,
                                   browser,
                                   loop,
                                   loop,
                                   RunSettings{.end_page_url = kEndPage, .on_run_ended = {}}};
  WindowCommands commands{state, controls};
  std::vector<AfterStep> steps;

 private:
  bool in_tick_ = false;
};

TEST_F(GenerationRunTest, SingleSiteRunVisitsEveryPrefixThenTheEndPage) {
  Lists({"http://a.test/?q=", "http://b.test/", "https://c.test/site/"}, {"unused.test"});
  Type("example.org");
  Start();
  RunToEnd();

  // The site is joined to the prefix with nothing between them, whether the prefix ends in a slash
  // or in a query. The site list plays no part in this mode.
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/?q=example.org", "http://b.test/example.org",
                                          "https://c.test/site/example.org", kEndPage}));
  // The last snapshot is the only disarmed one: the third step has used up the prefixes and
  // requests the end page itself before it returns, so no further tick is wanted.
  EXPECT_EQ(steps,
            (std::vector<AfterStep>{
                {"Back link generated ", "Total backlinks:  1", "http://a.test/?q=example.org", true, 1},
                {"Back link generated ", "Total backlinks:  2", "http://b.test/example.org", true, 2},
                {"Back link generated ", "Total backlinks:  3", "https://c.test/site/example.org", false, 3},
            }));
  EXPECT_TRUE(state.Finished);
  EXPECT_FALSE(loop.timer_armed()) << "the end page's completion must not arm the timer";
  EXPECT_EQ(state.WebIndex, 3);
  EXPECT_TRUE(state.CurrentPrefix.empty());
  EXPECT_TRUE(state.CurrentTarget.empty());
}

TEST_F(GenerationRunTest, StepsAreOneWaitApartAndTheEndPageFollowsTheLastWait) {
  Lists({"http://a.test/", "http://b.test/", "http://c.test/"}, {"s"});
  Type("x");
  Start();
  RunToEnd();

  ASSERT_EQ(browser.requests.size(), 4u);
  // Start only arms the timer; the first request comes with the first tick, 0.1 s later.
  EXPECT_NEAR(browser.requests[0].at, 0.1, 1e-6);
  for (std::size_t i = 1; i < browser.requests.size(); ++i) {
    const double gap = browser.requests[i].at - browser.requests[i - 1].at;
    SCOPED_TRACE("request " + std::to_string(i));
    if (i < 3) {
      // The page completed within the wait, so the next step is the first tick after the wait.
      EXPECT_GE(gap, 20.0);
      // Ticks keep their own rhythm during the wait, so the first one after it may come up to one
      // interval late. The small margin absorbs the rounding of repeated additions of 0.1.
      EXPECT_LE(gap, 20.0 + FakeLoop::kTimerInterval + 1e-6);
    } else {
      // No tick lies between the last wait and the end page, so this gap has no interval added to
      // it.
      EXPECT_NEAR(gap, 20.0, 1e-6) << "the end page is requested as the last wait ends";
    }
  }
}

TEST_F(GenerationRunTest, MultiSiteRunPairsEveryPrefixWithEverySiteThenShowsTheTotals) {
  Lists({"http://a.test/", "http://b.test/"}, {"one.test", "two.test", "three.test"});
  TickMultiSite();
  Start();
  // Ticking multi-site hides the box; Start shows it again and empties it, so that the steps can
  // display their targets there.
  EXPECT_TRUE(controls.site_text_visible);
  EXPECT_EQ(controls.site_text, "");
  RunToEnd();

  // The prefix changes fastest: both prefixes are used with one.test before the site moves on to
  // two.test. The finish page takes the number of back links and the number of prefixes, here 6
  // and 2.
  const Strings expected = {"http://a.test/one.test",         "http://b.test/one.test",
                            "http://a.test/two.test",         "http://b.test/two.test",
                            "http://a.test/three.test",       "http://b.test/three.test",
                            "inline:" + BuildFinishPage(6, 2)};
  EXPECT_EQ(browser.Requested(), expected);
  ASSERT_EQ(steps.size(), 6u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    EXPECT_EQ(steps[i].site_text, expected[i]);
    EXPECT_EQ(steps[i].backlink_total, "Total backlinks:  " + std::to_string(i + 1));
    EXPECT_EQ(steps[i].timer_armed, i + 1 < steps.size());
  }
  EXPECT_EQ(state.BacklinkCount, 6);
  EXPECT_EQ(state.FinishPage, BuildFinishPage(6, 2)) << "a fresh 2 x 3 run reports all six back links";
  // The prefix index has wrapped to the start after the third pass, while the site index stands
  // one past the last site, which is what ends the run.
  EXPECT_EQ(state.WebIndex, 0);
  EXPECT_EQ(state.SiteIndex, 3);
}

// A text for the entry box, with a name that becomes part of the test's name.
struct TypedSite {
  const char* name;
  std::string typed;

  friend void PrintTo(const TypedSite& row, std::ostream* os) { *os << '"' << row.typed << '"'; }
};

class SiteFromEntryBoxTest : public GenerationRunTest, public ::testing::WithParamInterface<TypedSite> {};

TEST_P(SiteFromEntryBoxTest, IsAppendedAsItStands) {
  Lists({"http://a.test/?u="}, {"s"});
  Type(GetParam().typed);
  Start();
  RunToEnd();
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/?u=" + GetParam().typed, kEndPage}));
  EXPECT_EQ(state.BacklinkCount, 1) << "a one-prefix list ends in its first step";
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteFromEntryBoxTest,
                         ::testing::Values(TypedSite{"TheHintTypedByHand", "Вводить без http://"},
                                           TypedSite{"BlanksAndSchemeAreKept", " http://x.test "}),
                         [](const ::testing::TestParamInfo<TypedSite>& row) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and requires them to be unique, so the typed text itself could not
                           // serve.
                           return std::string(row.param.name);
                         });

// Untouched, the box shows only its hint; emptied, it holds nothing. Either way there is no site.
TEST_F(GenerationRunTest, StartWithNoSiteTypedRequestsNothingAndArmsNothing) {
  Lists({"http://a.test/?u="}, {"s"});
  Start();
  loop.RunUntil(100);
  EXPECT_TRUE(browser.Requested().empty());
  EXPECT_FALSE(loop.timer_armed());
  // A Start without a site must leave no mark on the state, because the Start below is expected to
  // begin an ordinary run.
  EXPECT_FALSE(state.Started);
  EXPECT_EQ(state.BacklinkCount, 0);
  EXPECT_EQ(controls.status_line, "Load page");

  Type("a.test");
  Start();
  RunToEnd();
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/?u=a.test", kEndPage}))
      << "a site typed afterwards starts the run as usual";
}

// Start while a run is going changes nothing: the same requests at the same instants as without it.
struct StartAgainRow {
  const char* name;
  bool multi_site;
  double click_at;
  double first_load;  // seconds the first target takes
  // Worked example for a first load of 30 s: the request goes out at 0.1, the page completes at
  // 30.1 and arms the timer, the tick at 30.2 requests the second target, and its 20 s wait ends
  // at 50.2 with the end page.
  std::vector<double> request_times;

  friend void PrintTo(const StartAgainRow& row, std::ostream* os) { *os << row.name; }
};

class StartAgainTest : public GenerationRunTest, public ::testing::WithParamInterface<StartAgainRow> {};

TEST_P(StartAgainTest, ChangesNothing) {
  const auto& row = GetParam();
  Lists({"http://a.test/", "http://b.test/"}, {"one"});
  Type("x.test");
  if (row.multi_site) TickMultiSite();
  browser.load_seconds_of[row.multi_site ? "http://a.test/one" : "http://a.test/x.test"] = row.first_load;
  Start();
  std::string text1_before;
  // The event captures locals by reference, so it has to run before this function returns;
  // RunToEnd below sees to that.
  loop.At(row.click_at, [&] {
    text1_before = controls.site_text;
    const bool armed = loop.timer_armed();
    // Hidden by hand so that a second Start which showed the box again, as a real one does in
    // multi-site mode, would be noticed.
    controls.site_text_visible = false;
    Start();
    EXPECT_EQ(loop.timer_armed(), armed);
    EXPECT_EQ(controls.site_text, text1_before);
    EXPECT_FALSE(controls.site_text_visible);
  });
  RunToEnd();

  const std::string site = row.multi_site ? "one" : "x.test";
  const std::string end = row.multi_site ? "inline:" + BuildFinishPage(2, 2) : kEndPage;
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/" + site, "http://b.test/" + site, end}));
  ASSERT_EQ(browser.requests.size(), row.request_times.size());
  for (std::size_t i = 0; i < row.request_times.size(); ++i) {
    EXPECT_NEAR(browser.requests[i].at, row.request_times[i], 1e-6) << "request " << i;
  }
  EXPECT_EQ(state.BacklinkCount, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StartAgainTest,
    ::testing::Values(StartAgainRow{"SingleSiteDuringTheWait", false, 5, 2, {0.1, 20.1, 40.1}},
                      StartAgainRow{"MultiSiteDuringTheWait", true, 5, 2, {0.1, 20.1, 40.1}},
                      StartAgainRow{"SingleSiteWhileThePageIsLate", false, 25, 30, {0.1, 30.2, 50.2}},
                      StartAgainRow{"MultiSiteWhileThePageIsLate", true, 25, 30, {0.1, 30.2, 50.2}},
                      StartAgainRow{"SingleSiteInTheLastWait", false, 30, 2, {0.1, 20.1, 40.1}},
                      StartAgainRow{"MultiSiteInTheLastWait", true, 30, 2, {0.1, 20.1, 40.1}}),
    [](const ::testing::TestParamInfo<StartAgainRow>& row) { return std::string(row.param.name); });

// After a single-site run has ended, Start does nothing, in either mode.
class StartAfterASingleSiteRunTest : public GenerationRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartAfterASingleSiteRunTest, DoesNothing) {
  Lists({"http://a.test/"}, {"one"});
  Type("x");
  Start();
  RunToEnd();
  ASSERT_EQ(browser.Requested(), (Strings{"http://a.test/x", kEndPage}));
  if (GetParam()) TickMultiSite();
  // A marker in the box: a run that really started would overwrite it, either by clearing the box
  // or by showing its first target.
  controls.site_text = "shown";
  const auto status = controls.status_line;

  Start();
  EXPECT_FALSE(loop.timer_armed());
  EXPECT_EQ(controls.site_text, "shown");
  RunFor(100);
  EXPECT_EQ(browser.requests.size(), 2u);
  EXPECT_EQ(controls.status_line, status);
  EXPECT_EQ(state.BacklinkCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, StartAfterASingleSiteRunTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                           return std::string(row.param ? "MultiSiteTickedAfterwards" : "SameMode");
                         });

TEST_F(GenerationRunTest, StartInMultiSiteModeAfterAFinishedMultiSiteRunDoesNothing) {
  Lists({"http://a.test/"}, {"one"});
  TickMultiSite();
  Start();
  RunToEnd();
  // One prefix and one site make a single target, so the second request is the finish page.
  ASSERT_EQ(browser.requests.size(), 2u);
  controls.site_text = "shown";

  Start();
  EXPECT_FALSE(loop.timer_armed());
  EXPECT_EQ(controls.site_text, "shown");
  RunFor(100);
  EXPECT_EQ(browser.requests.size(), 2u);
}

TEST_F(GenerationRunTest, MultiSiteTickedBetweenStepsContinuesFromTheCurrentIndices) {
  Lists({"http://a.test/", "http://b.test/", "http://c.test/"}, {"one", "two"});
  Type("typed");
  Start();
  // The first step has already moved the prefix index to 1 while the site index is still 0. The
  // next step therefore pairs b.test with one, and a.test is never paired with one. The total is
  // still 6: one typed target and five paired ones.
  loop.At(10, [this] { TickMultiSite(); });  // during the first step's wait
  RunToEnd();

  EXPECT_EQ(browser.Requested(),
            (Strings{"http://a.test/typed", "http://b.test/one", "http://c.test/one", "http://a.test/two",
                     "http://b.test/two", "http://c.test/two", "inline:" + BuildFinishPage(6, 3)}));
  EXPECT_FALSE(controls.site_text_visible) << "the box stays hidden until the next Start";
}

TEST_F(GenerationRunTest, ExtraSlowTickedDuringAWaitLengthensOnlyTheNextWait) {
  Lists({"http://a.test/", "http://b.test/", "http://c.test/"}, {"s"});
  Type("x");
  // Ticking and unticking before Start shows that unticking restores the 20 s wait, which the
  // first gap below confirms.
  TickExtraSlow(true);
  TickExtraSlow(false);
  Start();
  loop.At(5, [this] { TickExtraSlow(true); });
  RunToEnd();

  ASSERT_EQ(browser.requests.size(), 4u);
  EXPECT_NEAR(browser.requests[1].at - browser.requests[0].at, 20.0, 0.1 + 1e-6);
  // The tick at 5 s falls into the first wait, which keeps its 20 s; the second wait is the first
  // to read the new value.
  EXPECT_NEAR(browser.requests[2].at - browser.requests[1].at, 3600.0, 0.1 + 1e-6);
  EXPECT_NEAR(browser.requests[3].at - browser.requests[2].at, 3600.0, 1e-6);
}

TEST_F(GenerationRunTest, CompletionsBeforeStartChangeNothing) {
  Lists({"http://a.test/"}, {"s"});
  run->DocumentComplete({"about:blank", false, ""});
  run->DocumentComplete({"http://a.test/", true, "HTTP 404"});
  EXPECT_EQ(controls.status_line, "Load page");
  EXPECT_FALSE(loop.timer_armed());
}

TEST_F(GenerationRunTest, CompletionsAfterTheEndSetTheStatusButNeverArmTheTimer) {
  Lists({"http://a.test/"}, {"s"});
  Type("x");
  Start();
  RunToEnd();
  run->DocumentComplete({"http://late.test/", false, ""});
  EXPECT_EQ(controls.status_line, "Back link generated ");
  EXPECT_FALSE(loop.timer_armed());
}

TEST_F(GenerationRunTest, CompletionWithAnEmptyAddressIsIgnored) {
  Lists({"http://a.test/"}, {"s"});
  Start();
  loop.SetTimerArmed(false);
  run->DocumentComplete({"", false, ""});
  EXPECT_FALSE(loop.timer_armed());
}

TEST_F(GenerationRunTest, AFailedPageShowsWhyAndTheRunGoesOn) {
  Lists({"http://a.test/", "http://b.test/"}, {"s"});
  Type("x");
  // The outcome is looked up by the full requested address, prefix and site together, and is
  // delivered after the usual load time.
  browser.outcome["http://a.test/x"] = {"http://a.test/x", true, "HTTP 404"};
  Start();
  RunToEnd();

  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].status_line, "Load failed: HTTP 404");
  EXPECT_EQ(steps[0].backlinks, 1) << "the request was made, so it is counted";
  EXPECT_EQ(steps[1].status_line, "Back link generated ");
  EXPECT_EQ(browser.requests.size(), 3u);
}

TEST_F(GenerationRunTest, ARefusedRequestIsSkippedUncountedAndTheRunGoesOnAfterTheWait) {
  Lists({"javascript:alert(1)//", "http://b.test/"}, {"s"});
  Type("x");
  Start();
  RunToEnd();

  EXPECT_EQ(browser.Requested(), (Strings{"http://b.test/x", kEndPage}));
  ASSERT_EQ(steps.size(), 2u);
  // The fake browser throws before it logs the request, so no completion follows. The timer is
  // armed all the same when the step returns, or the run would stop here. The box shows the
  // refused target, while the status and the total keep their old captions.
  EXPECT_EQ(steps[0], (AfterStep{"Load page", "Total backlinks:", "javascript:alert(1)//x", true, 0}));
  EXPECT_GE(browser.requests[0].at, 20.1) << "the refused step still waits in full";
  EXPECT_EQ(state.BacklinkCount, 1);
}

// When the first of two targets completes, or is given up, and when the second one follows.
struct DeadlineRow {
  const char* name;
  std::int64_t wait;          // TimeoutSeconds
  std::int64_t page_timeout;  // 0: the default
  double load;                // seconds the first target takes; negative: it never answers
  std::string reason;         // of its abandonment; empty: it completes by itself
  double next_request_at;
  double floor = 0;  // run seconds no deadline comes sooner than

  friend void PrintTo(const DeadlineRow& row, std::ostream* os) { *os << row.name; }
};

class PageDeadlineTest : public GenerationRunTest, public ::testing::WithParamInterface<DeadlineRow> {};

TEST_P(PageDeadlineTest, NoPageHoldsTheRun) {
  const auto& row = GetParam();
  Lists({"http://a.test/", "http://b.test/"}, {"s"});
  Type("x");
  state.TimeoutSeconds = row.wait;
  PageTimeout(row.page_timeout != 0 ? row.page_timeout : kDefaultPageTimeout, row.floor);
  browser.load_seconds_of["http://a.test/x"] = row.load;
  Start();
  RunToEnd();

  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/x", "http://b.test/x", kEndPage}));
  ASSERT_EQ(steps.size(), 2u);
  if (row.reason.empty()) {
    EXPECT_TRUE(browser.abandoned.empty());
    EXPECT_EQ(steps[0].status_line, "Back link generated ");
  } else {
    ASSERT_EQ(browser.abandoned.size(), 1u);
    EXPECT_EQ(browser.abandoned[0].text, row.reason);
    EXPECT_NEAR(browser.abandoned[0].at, row.next_request_at - FakeLoop::kTimerInterval, 1e-6);
    EXPECT_EQ(steps[0].status_line, "Load failed: " + row.reason);
  }
  EXPECT_EQ(steps[0].backlinks, 1) << "a page given up is not counted again";
  EXPECT_NEAR(browser.requests[1].at, row.next_request_at, 1e-6);
  EXPECT_EQ(state.BacklinkCount, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageDeadlineTest,
    ::testing::Values(DeadlineRow{"CompletesWithinTheWait", 20, 0, 2, "", 20.1},
                      DeadlineRow{"CompletesAfterTheWait", 20, 0, 25, "", 25.2},
                      DeadlineRow{"CompletesJustBeforeTheDeadline", 20, 0, 59.9, "", 60.1},
                      DeadlineRow{"NeverAnswersDefaultTimeout", 20, 0, -1, "no answer in 60 s", 60.2},
                      DeadlineRow{"AnswersAfterTheDeadline", 20, 0, 75, "no answer in 60 s", 60.2},
                      DeadlineRow{"NeverAnswersLongTimeout", 20, 300, -1, "no answer in 300 s", 300.2},
                      DeadlineRow{"TimeoutShorterThanTheWait", 20, 5, -1, "no answer in 20 s", 20.2},
                      DeadlineRow{"TimeoutShorterThanTheWaitAndLate", 20, 5, 7, "", 20.1},
                      DeadlineRow{"ExtraSlowWaitIsTheDeadline", 3600, 0, -1, "no answer in 3600 s", 3600.2},
                      DeadlineRow{"NoWaitShortTimeout", 0, 3, -1, "no answer in 3 s", 3.2},
                      // The floor moves the deadline, never the figure the reason names.
                      DeadlineRow{"AFloorPastTheDeadline", 20, 5, -1, "no answer in 20 s", 30.2, 30},
                      DeadlineRow{"AFloorLetsALateAnswerIn", 20, 5, 25, "", 25.2, 30},
                      DeadlineRow{"AFloorBeforeTheDeadline", 20, 0, -1, "no answer in 60 s", 60.2, 10}),
    [](const ::testing::TestParamInfo<DeadlineRow>& row) { return std::string(row.param.name); });

TEST_F(GenerationRunTest, PagesThatNeverAnswerAreGivenUpOneAfterAnother) {
  Lists({"http://a.test/", "http://b.test/", "http://c.test/"}, {"s"});
  Type("x");
  browser.load_seconds = -1;
  Start();
  RunToEnd();

  EXPECT_EQ(browser.Requested(),
            (Strings{"http://a.test/x", "http://b.test/x", "http://c.test/x", kEndPage}));
  EXPECT_EQ(browser.abandoned.size(), 3u) << "no step follows the end page, so nothing gives it up";
  EXPECT_EQ(state.BacklinkCount, 3);
  // Each target costs one interval until its tick and 60 s until its deadline. The end page is
  // requested at the third deadline itself, at 180.3.
  EXPECT_NEAR(browser.requests[3].at, 0.1 + 60 + 0.1 + 60 + 0.1 + 60, 1e-6);
}

// The end page, or the finish page, follows the last target's completion, or its deadline.
struct LastTargetRow {
  const char* name;
  bool multi_site;
  double load;  // of the last target; negative: it never answers
  double end_page_at;

  friend void PrintTo(const LastTargetRow& row, std::ostream* os) { *os << row.name; }
};

class LastTargetTest : public GenerationRunTest, public ::testing::WithParamInterface<LastTargetRow> {};

// The last step holds the end page back until its target has completed or been given up. A page
// that completes at 25.1 is followed by the end page at that same instant, because the step goes
// on without a new tick.
TEST_P(LastTargetTest, TheEndPageComesOnlyAfterIt) {
  const auto& row = GetParam();
  Lists({"http://a.test/"}, {"one"});
  Type("one");
  if (row.multi_site) TickMultiSite();
  browser.load_seconds_of["http://a.test/one"] = row.load;
  Start();
  RunToEnd();

  ASSERT_EQ(browser.requests.size(), 2u);
  EXPECT_EQ(browser.requests[1].text, row.multi_site ? "inline:" + BuildFinishPage(1, 1) : kEndPage);
  EXPECT_NEAR(browser.requests[1].at, row.end_page_at, 1e-6);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].status_line, row.load < 0 ? "Load failed: no answer in 60 s" : "Back link generated ");
  EXPECT_FALSE(loop.timer_armed());
}

INSTANTIATE_TEST_SUITE_P(Pages, LastTargetTest,
                         ::testing::Values(LastTargetRow{"SingleSiteWithinTheWait", false, 2, 20.1},
                                           LastTargetRow{"SingleSiteAfterTheWait", false, 25, 25.1},
                                           LastTargetRow{"SingleSiteNever", false, -1, 60.1},
                                           LastTargetRow{"MultiSiteWithinTheWait", true, 2, 20.1},
                                           LastTargetRow{"MultiSiteAfterTheWait", true, 25, 25.1},
                                           LastTargetRow{"MultiSiteNever", true, -1, 60.1}),
                         [](const ::testing::TestParamInfo<LastTargetRow>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(GenerationRunTest, ExitWhileAwaitingALatePageEndsTheStepThere) {
  Lists({"http://a.test/"}, {"s"});
  Type("x");
  browser.load_seconds = -1;
  Start();
  // At 40 s the 20 s wait is over and the deadline at 60.1 is still ahead, so the program ends in
  // the stretch where the step awaits only its page.
  loop.At(40, [this] { loop.EndProgram(); });
  RunToEnd();
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/x"})) << "no end page after Exit";
  EXPECT_TRUE(browser.abandoned.empty());
}

TEST_F(GenerationRunTest, AwaitingALatePageSleepsUntilTheDeadlineInsteadOfSpinning) {
  Lists({"http://a.test/"}, {"s"});
  Type("x");
  browser.load_seconds = -1;
  PageTimeout(86400);
  Start();
  RunToEnd();
  ASSERT_EQ(browser.abandoned.size(), 1u);
  EXPECT_EQ(browser.abandoned[0].text, "no answer in 86400 s");
  EXPECT_LE(loop.nested_calls(), 2 * 20 + 10);
}

TEST_F(GenerationRunTest, APageCompletingAfterTheWaitStartsTheNextStepOneTickLater) {
  Lists({"http://a.test/", "http://b.test/"}, {"s"});
  Type("x");
  browser.load_seconds = 25;
  Start();
  // The countdown ended at 20.1 and the page is due at 25.1, so this looks at the step between the
  // two.
  loop.At(24, [this] {
    EXPECT_TRUE(steps.empty()) << "the step awaits its page";
    EXPECT_EQ(controls.status_line, "Load page");
  });
  RunToEnd();
  ASSERT_GE(steps.size(), 1u);
  EXPECT_EQ(steps[0], (AfterStep{"Back link generated ", "Total backlinks:  1", "http://a.test/x", true, 1}));
  ASSERT_GE(browser.requests.size(), 2u);
  EXPECT_NEAR(browser.requests[1].at, 0.1 + 25 + FakeLoop::kTimerInterval, 1e-6);
}

TEST_F(GenerationRunTest, ExitDuringAWaitEndsTheStepThere) {
  Lists({"http://a.test/"}, {"s"});
  Type("x");
  Start();
  loop.At(5, [this] { loop.EndProgram(); });
  RunToEnd();
  EXPECT_EQ(browser.Requested(), (Strings{"http://a.test/x"})) << "no end page after Exit";
  // The page completed at 2.1, before the program ended at 5, so its status is already showing.
  EXPECT_EQ(controls.status_line, "Back link generated ");
}

TEST_F(GenerationRunTest, TicksDuringAStepAreDroppedNotQueued) {
  Lists({"http://a.test/", "http://b.test/", "http://c.test/"}, {"s"});
  Type("x");
  Start();
  // The page's completion re-arms the timer inside the wait, so ticks keep arriving there.
  RunFor(30);
  // The second step begins at about 20.1 and its wait carries the clock to about 40.1, past the 30
  // s limit, before a third can begin. Ticks acted on during a wait, or saved up for later, would
  // show as extra requests.
  EXPECT_EQ(browser.requests.size(), 2u);
}

// The countdown over one wait, step by step.
class SoftSleepTest : public GenerationRunTest {};

TEST_F(SoftSleepTest, CountsDownWholeSecondsWithoutABlank) {
  loop.SetNow(86399.5);  // no wrap at any clock value
  EXPECT_TRUE(run->SoftSleep(3));
  EXPECT_EQ(controls.countdown, (Strings{"2", "1", "0"}));
  EXPECT_NEAR(loop.Now(), 86402.5, 1e-6);
}

TEST_F(SoftSleepTest, EventsDuringTheWaitAreHandledAndTheEndDoesNotMove) {
  std::vector<double> handled;
  loop.At(0.5, [&] { handled.push_back(loop.Now()); });
  loop.At(1.25, [&] { handled.push_back(loop.Now()); });
  EXPECT_TRUE(run->SoftSleep(2));
  EXPECT_EQ(handled, (std::vector<double>{0.5, 1.25}));
  EXPECT_EQ(controls.countdown, (Strings{"1", "0"}));
  EXPECT_NEAR(loop.Now(), 2.0, 1e-6);
}

TEST_F(SoftSleepTest, AZeroSecondWaitEndsAtOnceWithoutEventsOrCountdown) {
  bool handled = false;
  loop.At(0, [&] { handled = true; });
  EXPECT_TRUE(run->SoftSleep(0));
  EXPECT_FALSE(handled);
  EXPECT_EQ(loop.nested_calls(), 0);
  EXPECT_TRUE(controls.countdown.empty());
}

TEST_F(SoftSleepTest, ChangingTheTimeoutDuringAWaitKeepsItsLength) {
  loop.At(1, [this] { TickExtraSlow(true); });
  EXPECT_TRUE(run->SoftSleep(state.TimeoutSeconds));
  EXPECT_NEAR(loop.Now(), 20.0, 1e-6);
  EXPECT_EQ(state.TimeoutSeconds, 3600);
}

TEST_F(SoftSleepTest, AnEventRunningPastTheEndLeavesANegativeCountdown) {
  loop.At(0.5, [this] { loop.SetNow(2.7); });
  EXPECT_TRUE(run->SoftSleep(1));
  EXPECT_EQ(controls.countdown, (Strings{"0", "-1"}));
}

TEST_F(SoftSleepTest, SleepsUntilTheCountdownChangesInsteadOfSpinning) {
  EXPECT_TRUE(run->SoftSleep(3600));
  EXPECT_LE(loop.nested_calls(), 2 * 3600 + 2);
}

}  // namespace
}  // namespace tav
