// Runs with several pages in flight on the simulated loop: one fake browser a slot, one clock.
#include "run/parallel_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fake_window.h"
#include "pages/builtin_pages.h"
#include "run/memory_bounds.h"
#include "run/shared_host_ledger.h"
#include "run/target_host.h"

namespace tav {
namespace {

using testing::FakeBrowser;
using testing::FakeLoop;
using testing::LoopAlarm;
using Strings = std::vector<std::string>;

const std::string kEndPage = "http://end.test/done.html";

// One program start: the loop, a browser a slot, the run.
struct Program {
  // `shared`: the loop of another program on the same machine, running beside this one.
  Program(const Strings& web, const Strings& sites, std::size_t slots, FakeLoop* shared = nullptr)
      : loop(shared != nullptr ? *shared : own_loop) {
    state.WebList = LineList(web);
    state.SiteList = LineList(sites);
    for (std::size_t i = 0; i < slots; ++i) {
      browsers.push_back(std::make_unique<FakeBrowser>(loop, [this, i](const PageCompletion& page) {
        if (page.address != kEndPage) completions.push_back(page.address);
        run->DocumentComplete(i, page);
      }));
      browsers.back()->page_left = [this, i](const PageCompletion& page) { run->PageLeft(i, page); };
      browsers.back()->request_left = [this, i](const std::string& address) { run->RequestLeft(i, address); };
    }
    Make(nullptr);
    alarm.SetStep([this] { run->Step(); });
  }

  // The run made again, before its start, with `report`, `floor` as its page deadline floor and
  // `ledger` as its host ledger.
  void Make(RunReport* report, double floor = 0, HostLedger* ledger = nullptr) {
    std::vector<Browser*> pointers;
    for (auto& browser : browsers) pointers.push_back(browser.get());
    run.emplace(state, pointers, loop, alarm,
                RunSettings{.page_deadline_floor = floor,
                            .report = report,
                            .end_page_url = kEndPage,
                            .on_run_ended = [this] { ++ended; }},
                ParallelRun::SlotEvents{}, ledger);
  }

  void ForEveryBrowser(const std::function<void(FakeBrowser&)>& change) {
    for (auto& browser : browsers) change(*browser);
  }

  // "at address" for every request of one slot's browser.
  Strings Requests(std::size_t slot) const {
    Strings texts;
    for (const FakeBrowser::Request& r : browsers[slot]->requests) {
      std::ostringstream out;
      out << r.at << " " << r.text;
      texts.push_back(out.str());
    }
    return texts;
  }

  // Every request of every slot, in time order.
  std::vector<FakeBrowser::Request> AllRequests() const {
    std::vector<FakeBrowser::Request> all;
    for (const auto& browser : browsers)
      all.insert(all.end(), browser->requests.begin(), browser->requests.end());
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return all;
  }

  FakeLoop own_loop;
  FakeLoop& loop;
  LoopAlarm alarm{loop};
  RunState state;
  std::vector<std::unique_ptr<FakeBrowser>> browsers;
  std::optional<ParallelRun> run;
  Strings completions;  // in the order the browsers reported them
  int ended = 0;
};

TEST(ParallelRun, SlotsKeepEveryHostApartAndTheEndPageFollowsTheLastWait) {
  Program program({"http://a.test/1?u=", "http://b.test/?u=", "http://a.test/2?u=", "http://c.test/?u=",
                   "http://a.test:81/3?u=", "http://d.test/?u=", "http://b.test/2?u="},
                  {}, 3);
  program.run->Start(false, "s.test");
  program.loop.RunUntil(1e6);

  // The slots begin a third of a wait apart. The host with the most targets (its port makes no other
  // host) goes first and its requests are at least a wait and the margin apart; among hosts with as
  // many targets left, list order. A slot whose wait has ended takes what is free then (d.test) rather
  // than wait for a host, and a host's target goes to the slot that still shows its page (slot 1).
  EXPECT_EQ(program.Requests(0), (Strings{"0 http://a.test/1?u=s.test", "20 http://d.test/?u=s.test"}));
  EXPECT_EQ(program.Requests(1),
            (Strings{"6.66667 http://b.test/?u=s.test", "26.6667 http://a.test/2?u=s.test",
                     "46.9167 http://a.test:81/3?u=s.test", "66.9167 " + kEndPage}));
  EXPECT_EQ(program.Requests(2),
            (Strings{"13.3333 http://c.test/?u=s.test", "33.3333 http://b.test/2?u=s.test"}));
  EXPECT_EQ(program.state.BacklinkCount, 7);
  EXPECT_TRUE(program.state.Finished);
  EXPECT_TRUE(program.run->Ended());
  EXPECT_EQ(program.ended, 1);
}

TEST(ParallelRun, ASilentPageIsGivenUpInItsSlotOnlyAndHoldsItsHostTillThen) {
  Program program({"http://a.test/?u=", "http://a.test/2?u=", "http://b.test/?u=", "http://c.test/?u=",
                   "http://d.test/?u=", "http://e.test/?u="},
                  {}, 2);
  program.ForEveryBrowser([](FakeBrowser& browser) {
    browser.load_seconds_of["http://a.test/?u=s"] = -1;  // never answers
    browser.load_seconds_of["http://c.test/?u=s"] = 30;  // answers after its wait
  });
  program.run->Start(false, "s");
  program.loop.RunUntil(1e6);

  // The silent page holds its slot and its host until its deadline; the other slot, begun half a wait
  // later, goes on meanwhile, and a page that answers after its wait frees its slot at once.
  EXPECT_EQ(program.Requests(0), (Strings{"0 http://a.test/?u=s", "60 http://a.test/2?u=s",
                                          "80 http://e.test/?u=s", "100 " + kEndPage}));
  ASSERT_EQ(program.browsers[0]->abandoned.size(), 1u);
  EXPECT_EQ(program.browsers[0]->abandoned[0].at, 60);
  EXPECT_EQ(program.browsers[0]->abandoned[0].text, "no answer in 60 s");
  EXPECT_EQ(program.Requests(1),
            (Strings{"10 http://b.test/?u=s", "30 http://c.test/?u=s", "60 http://d.test/?u=s"}));
  EXPECT_TRUE(program.browsers[1]->abandoned.empty());
}

// A host with many lines among many hosts with one each, in 16 slots: the host is asked again as soon
// as its spacing allows, give or take one slot's share of a wait, so that it does not become the run's
// tail. Slots that stepped together would leave it a whole wait more between two requests.
// A floor under the deadline gives a silent page more time; its reason names the settings' deadline.
TEST(ParallelRun, AFloorUnderTheDeadlineMovesOnlyTheMoment) {
  Program program({"http://a.test/?u=", "http://b.test/?u="}, {}, 1);
  program.browsers[0]->load_seconds_of["http://a.test/?u=s"] = -1;
  program.Make(nullptr, 90);
  program.run->Start(false, "s");
  program.loop.RunUntil(1e6);

  EXPECT_EQ(program.Requests(0),
            (Strings{"0 http://a.test/?u=s", "90 http://b.test/?u=s", "110 " + kEndPage}));
  ASSERT_EQ(program.browsers[0]->abandoned.size(), 1u);
  EXPECT_EQ(program.browsers[0]->abandoned[0].text, "no answer in 60 s");
}

TEST(ParallelRun, AHeavyHostIsAskedAgainAsSoonAsItsSpacingAllows) {
  Strings web;
  for (int i = 0; i < 200; ++i) {
    if (i % 10 == 0) web.push_back("http://heavy.test/" + std::to_string(i) + "?u=");
    web.push_back("http://light" + std::to_string(i) + ".test/?u=");
  }
  constexpr std::size_t kSlots = 16;
  Program program(web, {}, kSlots);
  program.run->Start(false, "s");
  program.loop.RunUntil(1e6);

  std::vector<double> heavy;
  for (const FakeBrowser::Request& request : program.AllRequests()) {
    if (request.text.rfind("http://heavy.test/", 0) == 0) heavy.push_back(request.at);
  }
  ASSERT_EQ(heavy.size(), 20u);
  const double spacing = 20 + ParallelRun::kHostMarginSeconds;
  for (std::size_t i = 1; i < heavy.size(); ++i) {
    EXPECT_GE(heavy[i] - heavy[i - 1], spacing) << "request " << i;
    EXPECT_LE(heavy[i] - heavy[i - 1], spacing + 20.0 / kSlots + 1e-9) << "request " << i;
  }
  EXPECT_TRUE(program.run->Ended());
}

TEST(ParallelRun, MultiSiteEndsOnTheFinishPageOnceEverySiteIsDone) {
  Program program({"http://a.test/", "http://b.test/"}, {"s1.test", "s2.test"}, 2);
  program.run->Start(true, "");
  program.loop.RunUntil(1e6);

  std::vector<FakeBrowser::Request> all = program.AllRequests();
  ASSERT_EQ(all.size(), 5u);
  // The second slot begins half a wait after the first.
  EXPECT_EQ(all[4].at, 50.25) << "each host's second site comes a wait and the margin after its first";
  EXPECT_EQ(all[4].text, "inline:" + BuildFinishPage(4, 2));
  Strings targets;
  for (std::size_t i = 0; i < 4; ++i) targets.push_back(all[i].text);
  EXPECT_EQ(targets, (Strings{"http://a.test/s1.test", "http://b.test/s1.test", "http://a.test/s2.test",
                              "http://b.test/s2.test"}));
  EXPECT_EQ(program.ended, 1);
}

// The departures of every slot's requests for the host of `prefix`, in time order.
std::vector<double> DeparturesTo(const std::vector<const Program*>& programs, const std::string& host) {
  std::vector<double> at;
  for (const Program* program : programs) {
    for (const auto& browser : program->browsers) {
      for (const FakeBrowser::Request& left : browser->departures) {
        if (TargetHost(left.text) == host) at.push_back(left.at);
      }
    }
  }
  std::sort(at.begin(), at.end());
  return at;
}

// No two departures for `host` closer together than a wait.
void ExpectAWaitApart(const std::vector<const Program*>& programs, const std::string& host,
                      std::size_t expected) {
  const std::vector<double> at = DeparturesTo(programs, host);
  EXPECT_EQ(at.size(), expected) << host;
  for (std::size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 20.0) << host << ": requests at " << at[i - 1] << " and " << at[i];
  }
}

// Heavy hosts among light ones; every host's name is "<letter>.test".
Strings HeavyAndLightLines() {
  Strings web;
  for (int i = 0; i < 6; ++i) {
    for (const char* host : {"h", "k"})
      web.push_back("http://" + std::string(host) + ".test/" + std::to_string(i) + "?u=");
    web.push_back("http://light" + std::to_string(i) + ".test/?u=");
  }
  return web;
}

// A fresh web process takes its time before the first request leaves: the host's next request is
// spaced from that departure, not from when the slot asked.
TEST(ParallelRun, AHostsSpacingCountsFromWhenItsRequestLeft) {
  for (const double start_up : {0.0, 1.8, 5.0, 19.0}) {
    SCOPED_TRACE("a web process starting in " + std::to_string(start_up) + " s");
    Program program(HeavyAndLightLines(), {}, 8);
    program.ForEveryBrowser([&](FakeBrowser& browser) {
      browser.first_leave_seconds = start_up;
      browser.leave_seconds = 0.05;
    });
    program.run->Start(false, "s");
    program.loop.RunUntil(1e6);
    EXPECT_TRUE(program.run->Ended());
    ExpectAWaitApart({&program}, "h.test", 6);
    ExpectAWaitApart({&program}, "k.test", 6);
    // No fixed margin of seconds: a host that is its own slot's only work is asked again within a few
    // tenths of a second of its wait, or a slot's share of the wait later.
    const std::vector<double> h = DeparturesTo({&program}, "h.test");
    for (std::size_t i = 2; i < h.size(); ++i) EXPECT_LE(h[i] - h[i - 1], 20 + 0.3 + 20.0 / 8 + 0.05);
  }
}

// Before a page goes on to another host, the run says whether it may: not to another target's host
// while that host is in flight or within its spacing, nor, once the slot's turn is over, to any
// target's host; always to its own host and to hosts of no target, and anywhere once the run ended.
TEST(ParallelRun, APageMayGoToAnotherTargetsHostOnlyWhenThatHostCouldBeAsked) {
  Program program({"http://b.test/1?u=", "http://a.test/1?u=", "http://c.test/?u="}, {}, 2);
  program.run->Start(false, "s");
  program.loop.RunUntil(11);  // slot 0 asked b.test at 0, slot 1 a.test at 10
  EXPECT_FALSE(program.run->MayGo(1, "http://B.test/landing"));
  EXPECT_TRUE(program.run->MayGo(1, "http://a.test/next"));
  EXPECT_TRUE(program.run->MayGo(1, "http://elsewhere.test/"));
  EXPECT_FALSE(program.run->MayGo(0, "http://a.test/"));
  EXPECT_TRUE(program.run->MayGo(1, "about:blank"));
  program.loop.RunUntil(23);  // b.test's wait and spacing are over; slot 0 asked c.test
  EXPECT_FALSE(program.run->MayGo(1, "http://c.test/"));
  EXPECT_TRUE(program.run->MayGo(1, "http://b.test/landing"));
  // And for the rest of its turn, as the page it was sent to goes on within that host.
  EXPECT_TRUE(program.run->MayGo(1, "http://b.test/next"));
  program.loop.RunUntil(30.5);  // slot 1's turn is over; its page is still shown
  EXPECT_FALSE(program.run->MayGo(1, "http://b.test/landing"));
  EXPECT_TRUE(program.run->MayGo(1, "http://a.test/again"));
  EXPECT_TRUE(program.run->MayGo(1, "http://elsewhere.test/"));
  program.loop.RunUntil(1e6);
  EXPECT_TRUE(program.run->Ended());
  EXPECT_TRUE(program.run->MayGo(0, "http://b.test/"));
}

// A page sent on to another host (a redirect, a meta refresh, a script) holds that host as if the
// slot had asked it: none of that host's lines is asked within a wait of it, nor while that page still
// loads.
TEST(ParallelRun, AHostAPageIsSentToIsHeldAsIfAsked) {
  const Strings web = {
      "http://x.test/1?u=",     "http://x.test/2?u=", "http://x.test/3?u=", "http://a.test/?u=",
      "http://www.x.test/1?u=", "http://b.test/1?u=", "http://b.test/2?u="};
  for (const double load : {2.0, 50.0}) {
    SCOPED_TRACE("pages load in " + std::to_string(load) + " s");
    Program program(web, {}, 8);
    program.ForEveryBrowser([&](FakeBrowser& browser) {
      browser.leave_seconds = 0.1;
      browser.load_seconds = load;
      for (const char* line : {"http://x.test/1?u=s", "http://x.test/2?u=s", "http://x.test/3?u=s"})
        browser.sent_on[line] = {"http://www.x.test/landing"};
      browser.sent_on["http://a.test/?u=s"] = {"http://a.test/next", "http://B.test/from-a"};
    });
    program.run->Start(false, "s");
    program.loop.RunUntil(1e6);
    EXPECT_TRUE(program.run->Ended());
    // Every time a page was sent to www.x.test or b.test, and every request the slots made there.
    for (const std::string host : {"www.x.test", "b.test"}) {
      std::vector<double> sent;
      std::vector<double> asked;
      for (const auto& browser : program.browsers) {
        for (const FakeBrowser::Request& left : browser->departures) {
          const bool own = std::any_of(browser->requests.begin(), browser->requests.end(),
                                       [&](const auto& r) { return r.text == left.text; });
          if (TargetHost(left.text) == host && !own) sent.push_back(left.at);
        }
        for (const FakeBrowser::Request& request : browser->requests) {
          if (TargetHost(request.text) == host) asked.push_back(request.at);
        }
      }
      ASSERT_FALSE(sent.empty()) << host;
      for (const double s_at : sent) {
        for (const double a_at : asked) {
          EXPECT_FALSE(a_at >= s_at && a_at < s_at + std::max(20.0, load))
              << host << " asked at " << a_at << ", a page sent there at " << s_at;
        }
      }
    }
  }
}

// A host ledger in memory, as the file would hold it, shared by runs on one simulated machine.
class MemoryLedgerFile : public LedgerFile {
 public:
  bool Update(const std::function<std::string(const std::string&)>& change) override {
    text = change(text);
    return true;
  }
  std::string text;
};

// The machine's clock, the same for every program on it, whatever loop runs them.
class MachineClock : public Clock {
 public:
  double Now() override { return loop->Now(); }
  FakeLoop* loop = nullptr;
};

// A run killed with a request just made, and started again at once: it asks none of the hosts of the
// run before within a wait of their last request, made or only sent on to, whether or not it got a row.
TEST(ParallelRun, ARunStartedAgainAfterAKillKeepsTheHostsOfTheRunBefore) {
  for (const double kill_at : {0.0, 0.5, 7.0, 21.0, 33.0}) {
    SCOPED_TRACE("killed at " + std::to_string(kill_at) + " s");
    MemoryLedgerFile file;
    MachineClock machine;
    std::vector<FakeBrowser::Request> before;
    {
      Program first(HeavyAndLightLines(), {}, 4);
      machine.loop = &first.loop;
      SharedHostLedger ledger(file, machine, "boot-1");
      first.Make(nullptr, 0, &ledger);
      first.ForEveryBrowser([](FakeBrowser& browser) {
        browser.leave_seconds = 0.5;
        browser.sent_on["http://light0.test/?u=s"] = {"http://h.test/landing"};
      });
      first.run->Start(false, "s");
      first.loop.RunUntil(kill_at);
      for (const auto& browser : first.browsers) {
        before.insert(before.end(), browser->requests.begin(), browser->requests.end());
        before.insert(before.end(), browser->departures.begin(), browser->departures.end());
      }
    }
    Program again(HeavyAndLightLines(), {}, 4);
    again.loop.SetNow(kill_at + 0.01);
    machine.loop = &again.loop;
    SharedHostLedger ledger(file, machine, "boot-1");
    again.Make(nullptr, 0, &ledger);
    again.ForEveryBrowser([](FakeBrowser& browser) { browser.leave_seconds = 0.5; });
    again.run->Start(false, "s");
    again.loop.RunUntil(1e6);
    EXPECT_TRUE(again.run->Ended());
    // Every request of the run started again comes a wait after the last one of the run before that
    // left for its host, or after its claim when the kill came before its request left.
    std::map<std::string, double> last_before;
    for (const FakeBrowser::Request& left : before) {
      double& last = last_before[TargetHost(left.text)];
      last = std::max(last, left.at);
    }
    for (const auto& browser : again.browsers) {
      for (const FakeBrowser::Request& request : browser->requests) {
        const std::string host = TargetHost(request.text);
        if (const auto it = last_before.find(host); it != last_before.end()) {
          EXPECT_GE(request.at - it->second, 20.0) << request.text;
        }
      }
    }
  }
}

// Two programs on one machine running the same list at the same time: no host hears from both within
// a wait, and each does its whole list.
TEST(ParallelRun, TwoProgramsOnOneMachineKeepEveryHostAWaitApart) {
  MemoryLedgerFile file;
  MachineClock machine;
  FakeLoop loop;
  machine.loop = &loop;
  Program one(HeavyAndLightLines(), {}, 4, &loop);
  Program two(HeavyAndLightLines(), {}, 4, &loop);
  SharedHostLedger ledger_one(file, machine, "boot-1");
  SharedHostLedger ledger_two(file, machine, "boot-1");
  one.Make(nullptr, 0, &ledger_one);
  two.Make(nullptr, 0, &ledger_two);
  for (Program* program : {&one, &two}) {
    program->ForEveryBrowser([](FakeBrowser& browser) {
      browser.first_leave_seconds = 1.8;
      browser.leave_seconds = 0.05;
    });
  }
  one.run->Start(false, "s");
  loop.At(0.3, [&] { two.run->Start(false, "s"); });
  loop.RunUntil(1e6);
  EXPECT_TRUE(one.run->Ended());
  EXPECT_TRUE(two.run->Ended());
  ExpectAWaitApart({&one, &two}, "h.test", 12);
  ExpectAWaitApart({&one, &two}, "k.test", 12);
  for (int i = 0; i < 6; ++i) ExpectAWaitApart({&one, &two}, "light" + std::to_string(i) + ".test", 2);
  EXPECT_EQ(one.state.BacklinkCount, 18);
  EXPECT_EQ(two.state.BacklinkCount, 18);
}

// With a report: one row a target in the order pages complete, and a run killed at any moment and
// started again with the same report asks exactly the targets that have no row saying they are done.
class ParallelRunReportTest : public ::testing::Test {
 protected:
  ParallelRunReportTest() {
    char pattern[] = "/tmp/tav-parallel-report-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/run.csv";
  }
  ~ParallelRunReportTest() override { std::filesystem::remove_all(folder_); }

  // Starts the program with the report, resumed or not, and kills it at `until`; returns the targets
  // it requested and the targets it completed, in order.
  Strings Run(bool resume, double until, Strings* completed = nullptr) {
    Program program(kWeb, {}, 3);
    program.ForEveryBrowser([](FakeBrowser& browser) {
      browser.outcome["http://f.test/?u=s"] = PageCompletion("http://f.test/?u=s", true, "HTTP 404");
      browser.load_seconds_of["http://a.test/3?u=s"] = -1;
      browser.load_seconds_of["http://b.test/?u=s"] = 27;
    });
    std::ostringstream summary;
    std::ostringstream errors;
    ReportFile file(path_);
    std::optional<ReportIndex> index;
    if (resume) index = ReadReportIndex(file);
    RunReport report(file, std::move(index), summary, errors,
                     [] { return std::chrono::system_clock::now(); });
    program.Make(&report);
    program.run->Start(false, "s");
    program.loop.RunUntil(until);
    Strings requested;
    for (const FakeBrowser::Request& request : program.AllRequests()) {
      if (request.text != kEndPage) requested.push_back(request.text);
    }
    if (completed != nullptr) *completed = program.completions;
    return requested;
  }

  // Starts `web` in `slots` slots with a new report; `drive` moves the started program on.
  void WithNewReport(const Strings& web, std::size_t slots, const std::function<void(FakeBrowser&)>& setup,
                     const std::function<void(Program&, const ReportFile&)>& drive) {
    Program program(web, {}, slots);
    program.ForEveryBrowser(setup);
    std::ostringstream summary;
    std::ostringstream errors;
    ReportFile file(path_);
    RunReport report(file, std::nullopt, summary, errors, [] { return std::chrono::system_clock::now(); });
    program.Make(&report);
    program.run->Start(false, "s");
    drive(program, file);
  }

  // Runs `web` in `slots` slots with a new report to its end, or until the program ends at `end` as the
  // window ends it (every slot's shown page given back, nothing more run); returns every request.
  std::vector<FakeBrowser::Request> RunToEnd(const Strings& web, std::size_t slots,
                                             const std::function<void(FakeBrowser&)>& setup,
                                             double end = 1e9) {
    std::vector<FakeBrowser::Request> all;
    WithNewReport(web, slots, setup, [&](Program& program, const ReportFile&) {
      program.loop.At(end, [&] {
        program.ForEveryBrowser([](FakeBrowser& browser) { browser.LeaveShownPage(); });
        program.loop.EndProgram();
      });
      program.loop.RunUntil(1e6);
      all = program.AllRequests();
    });
    return all;
  }

  // Runs `web` in `slots` slots with a new report until `until`, where the program is killed: nothing
  // more is written, no shown page given back. Returns the targets of the rows written by then.
  Strings RunUntilKilled(const Strings& web, std::size_t slots,
                         const std::function<void(FakeBrowser&)>& setup, double until) {
    Strings rows;
    WithNewReport(web, slots, setup, [&](Program& program, const ReportFile& file) {
      program.loop.RunUntil(until);
      file.ReadRows([&](ReportRow&& row) { rows.push_back(row.target); });
    });
    return rows;
  }

  // The targets of the report's rows, in file order, and those of them that are done.
  Strings RowTargets(std::set<std::string>* done = nullptr) const {
    Strings targets;
    ReportFile(path_).ReadRows([&](ReportRow&& row) {
      targets.push_back(row.target);
      if (done != nullptr && IsDone(row.outcome)) done->insert(row.target);
    });
    return targets;
  }

  // "outcome reason" of each row, by target.
  std::map<std::string, std::string> RowOutcomes() const {
    std::map<std::string, std::string> outcomes;
    ReportFile(path_).ReadRows([&](ReportRow&& row) {
      outcomes[row.target] = std::string(OutcomeWord(row.outcome)) + " " + row.reason;
    });
    return outcomes;
  }

  void Forget() { std::filesystem::remove(path_); }

  const Strings kWeb = {
      "http://a.test/1?u=", "http://b.test/?u=",  "http://a.test/2?u=", "ftp://x.test/",
      "http://f.test/?u=",  "http://a.test/3?u=", "http://c.test/?u=",  "http://a.test/4?u="};

 private:
  std::string folder_;
  std::string path_;
};

TEST_F(ParallelRunReportTest, RowsComeInTheOrderPagesComplete) {
  Strings completed;
  Run(false, 1e6, &completed);
  Strings rows = RowTargets();
  // The third slot begins at 13.3 s with the refused target: its row comes after a.test/1's, which
  // completed at once at 0 s, and before f.test's, requested as the first slot's wait ended.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(Strings(rows.begin(), rows.begin() + 3),
            (Strings{"http://a.test/1?u=s", "ftp://x.test/s", "http://f.test/?u=s"}))
      << "a refused target's row is written as it is refused";
  rows.erase(rows.begin() + 1);
  EXPECT_EQ(rows, completed);
  EXPECT_EQ(rows.size(), kWeb.size() - 1);
}

TEST_F(ParallelRunReportTest, AKilledRunResumedAsksExactlyTheTargetsNotDone) {
  const Strings all = Run(false, 1e6);
  ASSERT_EQ(all.size(), kWeb.size() - 1) << "the refused target makes no request";
  for (const double kill :
       {0.0, 1.0, 2.5, 19.9, 20.0, 22.5, 27.5, 40.0, 42.5, 60.0, 62.0, 80.0, 100.0, 1e6}) {
    SCOPED_TRACE("killed at " + std::to_string(kill));
    Forget();
    Run(false, kill);
    std::set<std::string> done;
    RowTargets(&done);
    Strings expected;
    for (const std::string& target : all) {
      if (!done.contains(target)) expected.push_back(target);
    }
    Strings asked = Run(true, 1e6);
    std::sort(asked.begin(), asked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
    EXPECT_FALSE(done.contains("http://f.test/?u=s")) << "a failed page is not done";
  }
}

// A page may end at another address than its target's: after a redirect, or with the address as the
// engine writes it (a space escaped, a letter in another case, a dot segment gone). It is still
// its target's row, and its slot goes on after its wait.
TEST_F(ParallelRunReportTest, APageEndingAtAnotherAddressIsItsTargetsRow) {
  const Strings web = {"http://a.test/r?u=", "http://b.test/x a?u=", "http://c.test/?u=",
                       "http://d.test/p/../q?u=", "http://a.test/2?u="};
  const std::map<std::string, std::string> ended_at = {{"http://a.test/r?u=s", "http://a.test/moved"},
                                                       {"http://b.test/x a?u=s", "http://b.test/x%20a?u=s"},
                                                       {"http://c.test/?u=s", "http://C.test/?u=s"},
                                                       {"http://d.test/p/../q?u=s", "http://d.test/q?u=s"}};
  const std::vector<FakeBrowser::Request> all = RunToEnd(web, 2, [&](FakeBrowser& browser) {
    for (const auto& [target, address] : ended_at)
      browser.outcome[target] = PageCompletion(address, false, "");
  });
  Strings rows = RowTargets();
  std::sort(rows.begin(), rows.end());
  Strings targets;
  for (const std::string& line : web) targets.push_back(line + "s");
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(rows, targets);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().text, kEndPage);
  EXPECT_EQ(all.back().at, 60) << "every slot goes on after its wait";
}

// Watched pages whose link comes after their load, and one where nothing comes. At the run's end
// every slot's last page is given back before the rows still waiting are written, so each row holds
// what was seen while its page was shown. Ended by the program before its wait is over, a page with
// nothing seen on it is not checked, so that a resumed run asks for it again.
TEST_F(ParallelRunReportTest, EveryRowHoldsWhatWasSeenWhileItsPageWasShown) {
  const Strings web = {"http://a.test/?u=", "http://b.test/?u=", "http://c.test/?u=", "http://d.test/?u="};
  const auto watch = [&](FakeBrowser& browser) {
    for (const std::string& line : web) {
      PageCompletion page(line + "s", false, "");
      page.finding = LinkFinding::kNone;
      page.watched = true;
      browser.outcome[page.address] = page;
      if (line != "http://d.test/?u=") {
        page.finding = LinkFinding::kLinked;
        page.link = "http://s/";
      }
      browser.left_as[page.address] = page;
    }
  };
  struct Case {
    const char* name;
    double end;  // when the program ends (after the run has ended, or in its first wait)
    std::map<std::string, std::string> rows;
  };
  const std::string kCutShort = "unchecked cut short by the program's end after 3 s";
  const std::vector<Case> cases = {
      {"the run ends",
       1e6,
       {{"http://a.test/?u=s", "linked "},
        {"http://b.test/?u=s", "linked "},
        {"http://c.test/?u=s", "linked "},
        {"http://d.test/?u=s", "loaded "}}},
      // The four slots begin 5 s apart: d.test is asked at 15 s and completes at 17 s.
      {"the program ends in the first slot's first wait",
       18,
       {{"http://a.test/?u=s", "linked "},
        {"http://b.test/?u=s", "linked "},
        {"http://c.test/?u=s", "linked "},
        {"http://d.test/?u=s", kCutShort}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forget();
    RunToEnd(web, 4, watch, c.end);
    EXPECT_EQ(RowOutcomes(), c.rows);
  }
}

// A slot with no next target gives its watched page back as its wait ends, as a next request would:
// its row is written then, so a run killed later keeps it, and rows stay in the order pages complete.
TEST_F(ParallelRunReportTest, ASlotWithNothingLeftWritesItsRowAsItsWaitEnds) {
  const Strings web = {"http://a.test/?u=", "http://b.test/?u="};
  const auto watched = [&](FakeBrowser& browser) {
    for (const std::string& line : web) {
      PageCompletion page(line + "s", false, "");
      page.finding = LinkFinding::kLinked;
      page.link = "http://s/";
      page.watched = true;
      browser.outcome[page.address] = page;
    }
  };
  // a.test in the first slot from 0 s, b.test in the second from 10 s; the first wait ends at 20 s.
  EXPECT_EQ(RunUntilKilled(web, 2, watched, 25), Strings{"http://a.test/?u=s"});
  EXPECT_EQ(RowOutcomes()["http://a.test/?u=s"], "linked ");
}

// With Extra Slow's hour the slots still begin a share of the usual 20 s apart, all within the first
// 20 s, and their hosts' next requests come an hour and the margin after their first.
TEST(ParallelRun, WithExtraSlowTheSlotsBeginWithinTheUsualWait) {
  Program program({"http://a.test/?u=", "http://b.test/?u=", "http://c.test/?u=", "http://d.test/?u=",
                   "http://a.test/2?u="},
                  {}, 4);
  program.state.TimeoutSeconds = 3600;
  program.run->Start(false, "s");
  program.loop.RunUntil(1e6);
  EXPECT_EQ(program.Requests(0),
            (Strings{"0 http://a.test/?u=s", "3600.25 http://a.test/2?u=s", "7200.25 " + kEndPage}));
  EXPECT_EQ(program.Requests(1), Strings{"5 http://b.test/?u=s"});
  EXPECT_EQ(program.Requests(2), Strings{"10 http://c.test/?u=s"});
  EXPECT_EQ(program.Requests(3).front(), "15 http://d.test/?u=s");
}

// A view's first request reaches its server late while its web process starts (up to 1.8 s seen with 16
// slots on the real clock), a later one on time: each service still never sees two requests closer together
// than a wait, and no host is asked twice at once.
TEST_F(ParallelRunReportTest, NoServiceSeesTwoRequestsWithinAWait) {
  Program program(kWeb, {}, 8);
  program.ForEveryBrowser([](FakeBrowser& browser) {
    browser.first_leave_seconds = 1.8;
    browser.leave_seconds = 0.002;
  });
  program.run->Start(false, "s");
  program.loop.RunUntil(1e6);
  std::map<std::string, std::vector<double>> by_host;  // when each host's server was reached
  for (const auto& browser : program.browsers) {
    for (const FakeBrowser::Request& left : browser->departures)
      by_host[TargetHost(left.text)].push_back(left.at);
  }
  for (auto& [host, times] : by_host) {
    std::sort(times.begin(), times.end());
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 20) << host;
  }
  EXPECT_EQ(by_host["a.test"].size(), 4u);
}

// A slot whose wait has ended still shows its page, and the page's scripts go on (a result page that
// polls its service, one that reloads itself). Another slot asking that page's host meanwhile would
// put two requests on it at once: a host's next target goes to the slot that still shows its page
// (here slot 1, while slot 0 is free too), and once the run has ended every slot but the
// end page's has its page ended with its web process, so that no page goes on asking its service.
TEST(ParallelRun, NoSlotAsksAHostWhoseLastPageAnotherSlotStillShows) {
  Program program({"http://a.test/1?u=", "http://a.test/0?u=", "http://b.test/?u=", "http://c.test/?u=",
                   "http://a.test/2?u="},
                  {}, 2);
  program.ForEveryBrowser([](FakeBrowser& browser) {
    browser.load_seconds = 21;
    // Done just before a.test is free again: slot 0 takes c.test, and is free when a.test is next due.
    browser.load_seconds_of["http://a.test/1?u=s"] = 20.1;
    browser.load_seconds_of["http://a.test/0?u=s"] = 30;
  });
  program.run->Start(false, "s");
  program.loop.RunUntil(1e6);
  ASSERT_EQ(program.ended, 1);

  // Every request in time order, each with its slot: at no request does another slot still show a
  // page of the same host (its latest request, not followed by another).
  std::vector<std::tuple<double, std::size_t, std::string>> requests;
  for (std::size_t slot = 0; slot < program.browsers.size(); ++slot) {
    for (const FakeBrowser::Request& r : program.browsers[slot]->requests)
      requests.emplace_back(r.at, slot, TargetHost(r.text));
  }
  std::sort(requests.begin(), requests.end());
  std::vector<std::string> shows(program.browsers.size());
  for (const auto& [at, slot, host] : requests) {
    for (std::size_t other = 0; other < shows.size(); ++other) {
      EXPECT_FALSE(other != slot && shows[other] == host)
          << "at " << at << " slot " << slot << " asks " << host << ", still shown in slot " << other;
    }
    shows[slot] = host;
  }
  const Strings second = program.browsers[1]->Requested();
  EXPECT_NE(std::find(second.begin(), second.end(), "http://a.test/2?u=s"), second.end());
  // The end page's slot shows it; the other's page has gone with its process.
  for (std::size_t slot = 0; slot < program.browsers.size(); ++slot) {
    const FakeBrowser& browser = *program.browsers[slot];
    const bool end_page_here = browser.Requested().back() == kEndPage;
    const bool ended_after_last =
        !browser.processes_ended.empty() && browser.processes_ended.back() == browser.requests.size();
    EXPECT_NE(end_page_here, ended_after_last) << "slot " << slot;
  }
}

// A slot that takes a line the browser refuses keeps its page through that line's wait: while another
// slot asks the page's host, the page (not the one the pane shows) ends with its web process.
TEST(ParallelRun, ASlotSkippingALineEndsThePageItStillShows) {
  Program program({"http://a.test/1?u=", "http://b.test/?u=", "http://a.test/2?u=", "not an address ",
                   "http://c.test/?u="},
                  {}, 2);
  program.run->Start(false, "s");
  program.loop.RunUntil(1e6);
  ASSERT_EQ(program.ended, 1);
  // Slot 0 shows a.test/1 and skips the fourth line at 20; slot 1, whose page completed last then,
  // asks a.test/2 at 30. Slot 0's page of a.test is ended as it skips, not only at the run's end (its
  // slot shows the end page then).
  EXPECT_EQ(program.Requests(0),
            (Strings{"0 http://a.test/1?u=s", "40 http://c.test/?u=s", "60 " + kEndPage}));
  EXPECT_EQ(program.Requests(1).at(1), "30 http://a.test/2?u=s");
  EXPECT_EQ(program.browsers[0]->processes_ended, std::vector<std::size_t>{1})
      << "slot 0's page of a.test lived on beside the next request of a.test";
}

// A page that holds its web process heavy ends with it as soon as the pane shows another slot's page;
// a light page stays for its wait.
TEST(ParallelRun, AHeavyPageEndsWithItsProcessOnceTheNextPageIsShown) {
  Program program({"http://a.test/?u=", "http://b.test/?u=", "http://c.test/?u="}, {}, 3);
  program.browsers[0]->memory_kept_by["http://a.test/?u=s"] = kWebProcessKeptMemoryMb + 1;
  program.browsers[1]->memory_kept_by["http://b.test/?u=s"] = kWebProcessKeptMemoryMb;
  program.run->Start(false, "s");
  program.loop.RunUntil(9);  // slot 1's page completed at 8.67, slot 2's not yet
  EXPECT_EQ(program.browsers[0]->processes_ended, std::vector<std::size_t>{1});
  program.loop.RunUntil(16);  // slot 2's page completed at 15.33
  EXPECT_TRUE(program.browsers[1]->processes_ended.empty()) << "a page at the bound is kept";
}

}  // namespace
}  // namespace tav
