#include "run/target_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tav {
namespace {

using Order = TargetScheduler::TargetOrder;
using Hosts = std::vector<std::string>;

// One target handed to a slot, and when the slot was done with it.
struct Pick {
  std::size_t slot;
  std::size_t target;
  double taken;
  double finished;
};

// Slots on a simulated clock: each takes a target, holds it for its hold time (its wait and its
// page), finishes it and takes the next; a slot with nothing free sleeps until the moment the
// scheduler names or until another slot finishes. Stops after `finishes` finished targets (a kill),
// or once the scheduler says every target is done.
class Slots {
 public:
  Slots(TargetScheduler& scheduler, std::size_t slots, double spacing,
        std::function<double(std::size_t)> hold)
      : scheduler_(scheduler), busy_(slots), spacing_(spacing), hold_(std::move(hold)) {}

  void Run(std::size_t finishes = std::numeric_limits<std::size_t>::max()) {
    while (!scheduler_.AllDone() && finished_.size() < finishes) {
      FinishDue();
      if (finished_.size() >= finishes) break;
      for (std::size_t slot = 0; slot < busy_.size(); ++slot) {
        if (busy_[slot]) continue;
        const std::optional<std::size_t> target = scheduler_.Take(now_, spacing_);
        if (!target) break;
        busy_[slot] = picks_.size();
        picks_.push_back({slot, *target, now_, now_ + hold_(*target)});
      }
      if (scheduler_.AllDone()) break;
      const double next = NextWake();
      ASSERT_LT(next, kNever) << "the slots wait for nothing at " << now_;
      ASSERT_GT(next, now_) << "the slots would poll at " << now_;
      now_ = next;
    }
  }

  const std::vector<Pick>& picks() const { return picks_; }
  // The targets finished so far, in the order they finished: those a report holds rows of.
  const std::vector<std::size_t>& finished() const { return finished_; }
  double now() const { return now_; }

 private:
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  void FinishDue() {
    for (std::optional<std::size_t>& pick : busy_) {
      if (pick && picks_[*pick].finished <= now_) {
        scheduler_.Finish(picks_[*pick].target);
        finished_.push_back(picks_[*pick].target);
        pick.reset();
      }
    }
  }

  double NextWake() const {
    double next = kNever;
    bool idle = false;
    for (const std::optional<std::size_t>& pick : busy_) {
      if (pick) next = std::min(next, picks_[*pick].finished);
      idle = idle || !pick;
    }
    if (const std::optional<double> free = scheduler_.NextFreeAt(now_); idle && free)
      next = std::min(next, *free);
    return next;
  }

  TargetScheduler& scheduler_;
  std::vector<std::optional<std::size_t>> busy_;  // by slot: its pick
  double spacing_;
  std::function<double(std::size_t)> hold_;
  double now_ = 0;
  std::vector<Pick> picks_;
  std::vector<std::size_t> finished_;
};

// "taken:target" for every pick, in the order taken.
std::string Sequence(const std::vector<Pick>& picks) {
  std::ostringstream out;
  for (const Pick& pick : picks) out << (out.tellp() > 0 ? " " : "") << pick.taken << ":" << pick.target;
  return out.str();
}

// Every target handed out exactly once, never two on one host at once, and a host's requests at least
// `spacing` apart; hostless targets are bound by nothing.
void ExpectSafe(const Hosts& hosts, const std::vector<Pick>& picks, double spacing,
                const std::set<std::size_t>& done_before = {}) {
  std::vector<int> times(hosts.size());
  for (const Pick& pick : picks) ++times.at(pick.target);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_EQ(times[i], done_before.contains(i) ? 0 : 1) << "target " << i;
  }
  std::map<std::string, std::vector<Pick>> by_host;
  for (const Pick& pick : picks) {
    if (!hosts[pick.target].empty()) by_host[hosts[pick.target]].push_back(pick);
  }
  for (auto& [host, list] : by_host) {
    std::sort(list.begin(), list.end(), [](const Pick& a, const Pick& b) { return a.taken < b.taken; });
    for (std::size_t i = 1; i < list.size(); ++i) {
      EXPECT_GE(list[i].taken, list[i - 1].finished) << host << ": two requests at once at " << list[i].taken;
      EXPECT_GE(list[i].taken, list[i - 1].taken + spacing) << host << ": requests closer than the spacing";
    }
  }
}

// A list of targets, how many slots take them, and the picks they must make.
struct OrderCase {
  std::string name;
  Hosts hosts;
  std::size_t slots;
  double hold;  // the same for every target
  Order order;
  std::string picks;  // "taken:target ..."
  double end;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class PicksInOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(PicksInOrder, AndEndsAfterTheLastSlot) {
  const OrderCase& c = GetParam();
  TargetScheduler scheduler(c.hosts, nullptr, c.order);
  Slots slots(scheduler, c.slots, 20, [&](std::size_t) { return c.hold; });
  slots.Run();
  EXPECT_EQ(Sequence(slots.picks()), c.picks);
  EXPECT_EQ(slots.now(), c.end);
  ExpectSafe(c.hosts, slots.picks(), 20);
}

const Hosts kMixed = {"a", "b", "b", "c", "c", "c", "d"};
const Hosts kOneHeavy = {"a", "b", "c", "d", "e", "e", "e", "e"};

INSTANTIATE_TEST_SUITE_P(
    Lists, PicksInOrder,
    testing::Values(
        // Hosts b and c have two left after the first pick: b's comes first in the list.
        OrderCase{"HeaviestHostFirstThenListOrder", kMixed, 1, 20, Order::kHeaviestHostFirst,
                  "0:3 20:1 40:4 60:0 80:2 100:5 120:6", 140},
        OrderCase{"SecondSlotTakesTheNextHeaviest", kMixed, 2, 20, Order::kHeaviestHostFirst,
                  "0:3 0:1 20:4 20:0 40:2 40:5 60:6", 80},
        OrderCase{"ListOrder", kMixed, 2, 20, Order::kListOrder, "0:0 0:1 20:2 20:3 40:4 40:6 60:5", 80},
        // The heavy host taken first never becomes the tail: the run ends with the bound of its four
        // pages, where list order leaves it for last.
        OrderCase{"HeavyHostIsNotTheTail", kOneHeavy, 2, 20, Order::kHeaviestHostFirst,
                  "0:4 0:0 20:5 20:1 40:6 40:2 60:3 60:7", 80},
        OrderCase{"HeavyHostIsTheTailInListOrder", kOneHeavy, 2, 20, Order::kListOrder,
                  "0:0 0:1 20:2 20:3 40:4 60:5 80:6 100:7", 120},
        // One host keeps three slots idle: one request a spacing, whatever the slots.
        OrderCase{"OneHostManySlots", {"a", "a", "a"}, 4, 20, Order::kHeaviestHostFirst, "0:0 20:1 40:2", 60},
        // A page that is done early does not bring its host's next request forward.
        OrderCase{
            "ShortPagesKeepTheSpacing", {"a", "a", "b"}, 2, 5, Order::kHeaviestHostFirst, "0:0 0:2 20:1", 25},
        // A page that outlasts the spacing holds its host until it is done.
        OrderCase{"LongPageHoldsItsHost",
                  {"a", "a", "b", "b"},
                  2,
                  45,
                  Order::kHeaviestHostFirst,
                  "0:0 0:2 45:1 45:3",
                  90},
        OrderCase{"HostlessTargetsAreBoundByNothing",
                  {"", "", "a"},
                  3,
                  20,
                  Order::kHeaviestHostFirst,
                  "0:0 0:1 0:2",
                  20},
        OrderCase{"MoreSlotsThanTargets", {"a", "b"}, 8, 20, Order::kHeaviestHostFirst, "0:0 0:1", 20}));

// A pseudo-random list on few hosts, with holds longer and shorter than the spacing.
struct Mixed {
  Hosts hosts;
  std::vector<double> holds;
};

Mixed MixedList(std::size_t targets, unsigned seed) {
  Mixed list;
  unsigned state = seed;
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  for (std::size_t i = 0; i < targets; ++i) {
    const unsigned draw = next() % 10;
    list.hosts.push_back(draw == 0 ? "" : draw < 5 ? "heavy" : "h" + std::to_string(next() % 9));
    list.holds.push_back(static_cast<double>(3 + next() % 60));
  }
  return list;
}

TEST(TargetScheduler, ManySlotsOnAMixedListKeepEveryHostApart) {
  for (const std::size_t slots : {1u, 3u, 7u, 32u}) {
    SCOPED_TRACE(std::to_string(slots) + " slots");
    const Mixed list = MixedList(120, 7);
    TargetScheduler scheduler(list.hosts);
    Slots run(scheduler, slots, 20, [&](std::size_t target) { return list.holds[target]; });
    run.Run();
    ExpectSafe(list.hosts, run.picks(), 20);
    EXPECT_TRUE(scheduler.AllDone());
    EXPECT_EQ(run.now(),
              std::max_element(run.picks().begin(), run.picks().end(), [](const Pick& a, const Pick& b) {
                return a.finished < b.finished;
              })->finished);
  }
}

TEST(TargetScheduler, IsDoneOnlyOnceTheLastTargetInFlightIsFinished) {
  TargetScheduler scheduler({"a", "b"});
  const std::optional<std::size_t> first = scheduler.Take(0, 20);
  const std::optional<std::size_t> second = scheduler.Take(0, 20);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(scheduler.TargetsLeft(), 0u);
  EXPECT_FALSE(scheduler.AllDone());
  EXPECT_EQ(scheduler.NextFreeAt(0), std::nullopt) << "nothing is left to wait for";
  scheduler.Finish(*second);
  EXPECT_FALSE(scheduler.AllDone());
  scheduler.Finish(*first);
  EXPECT_TRUE(scheduler.AllDone());
  EXPECT_EQ(scheduler.Take(100, 20), std::nullopt);
}

TEST(TargetScheduler, NamesWhenASlotWithNothingFreeWakes) {
  TargetScheduler scheduler({"a", "a", "b"});
  ASSERT_EQ(scheduler.Take(0, 20), 0u);
  ASSERT_EQ(scheduler.Take(0, 20), 2u);
  EXPECT_EQ(scheduler.Take(0, 20), std::nullopt);
  EXPECT_EQ(scheduler.NextFreeAt(0), std::nullopt) << "a is in flight: only its finish can free it";
  scheduler.Finish(0);
  EXPECT_EQ(scheduler.NextFreeAt(5), 20.0) << "a was requested at 0";
  EXPECT_EQ(scheduler.Take(19.9, 20), std::nullopt);
  EXPECT_EQ(scheduler.NextFreeAt(25), 25.0);
  EXPECT_EQ(scheduler.Take(20, 3600), 1u);
}

TEST(TargetScheduler, RefusesToFinishATargetNotInFlight) {
  TargetScheduler scheduler({"a", "a"});
  EXPECT_THROW(scheduler.Finish(0), std::logic_error);
  ASSERT_EQ(scheduler.Take(0, 20), 0u);
  EXPECT_THROW(scheduler.Finish(1), std::logic_error);
  EXPECT_THROW(scheduler.Finish(7), std::logic_error);
  scheduler.Finish(0);
  EXPECT_THROW(scheduler.Finish(0), std::logic_error);
}

// A run killed after any number of finished targets and resumed from them (a report holds rows of
// the finished targets only, not of those in flight) asks exactly the targets not yet done.
TEST(TargetScheduler, ResumedAfterAKillAtEveryStepAsksExactlyTheRest) {
  const Hosts hosts = {"a", "b", "a", "", "c", "a", "b", "d", "a", "c"};
  const std::vector<double> holds = {20, 31, 20, 20, 5, 44, 20, 20, 26, 20};
  auto hold = [&](std::size_t target) { return holds[target]; };
  for (std::size_t kill = 0; kill <= hosts.size(); ++kill) {
    SCOPED_TRACE("killed after " + std::to_string(kill) + " finished");
    TargetScheduler first(hosts);
    Slots before(first, 3, 20, hold);
    before.Run(kill);
    ASSERT_EQ(before.finished().size(), kill);
    const std::set<std::size_t> done(before.finished().begin(), before.finished().end());

    TargetScheduler resumed(hosts, [&](std::size_t target) { return done.contains(target); });
    EXPECT_EQ(resumed.TargetsLeft(), hosts.size() - kill);
    Slots after(resumed, 3, 20, hold);
    after.Run();
    ExpectSafe(hosts, after.picks(), 20, done);
    EXPECT_TRUE(resumed.AllDone());
  }
}

TEST(TargetScheduler, ResumedWithEveryTargetDoneIsDoneAtOnce) {
  TargetScheduler scheduler({"a", "b"}, [](std::size_t) { return true; });
  EXPECT_TRUE(scheduler.AllDone());
  EXPECT_EQ(scheduler.Take(0, 20), std::nullopt);
  EXPECT_EQ(scheduler.NextFreeAt(0), std::nullopt);
}

// The host's request left later than it was asked for: its spacing counts from then.
TEST(TargetScheduler, AHostIsFreeASpacingAfterItsRequestLeft) {
  TargetScheduler scheduler({"a", "a"});
  ASSERT_EQ(scheduler.Take(0, 20), 0u);
  scheduler.Reached(0, "a", 1.5, 20);
  scheduler.Finish(0);
  EXPECT_EQ(scheduler.NextFreeAt(2), 21.5);
  EXPECT_EQ(scheduler.Take(21.4, 20), std::nullopt);
  EXPECT_EQ(scheduler.Take(21.5, 20), 1u);
}

// A target another process asked the host of lately comes back at the moment given, in its place.
TEST(TargetScheduler, APostponedTargetComesBackInItsPlace) {
  TargetScheduler scheduler({"a", "a", "b"});
  ASSERT_EQ(scheduler.Take(0, 20), 0u);
  scheduler.Postpone(0, 12);
  EXPECT_EQ(scheduler.TargetsLeft(), 3u);
  EXPECT_EQ(scheduler.InFlight(), 0u);
  EXPECT_EQ(scheduler.Take(0, 20), 2u) << "the other host goes meanwhile";
  EXPECT_EQ(scheduler.Take(11, 20), std::nullopt);
  EXPECT_EQ(scheduler.NextFreeAt(11), 12);
  EXPECT_EQ(scheduler.Take(12, 20), 0u);
}

// A page of "x" sent to "www.x": that host is held while the page is in flight and a spacing after
// it was sent there, and from then on each target of "x" waits for "www.x" and holds it in turn.
TEST(TargetScheduler, AHostAPageWasSentToIsHeldAndLinked) {
  TargetScheduler scheduler({"x", "x", "www.x", "www.x", "c"});
  ASSERT_EQ(scheduler.Take(0, 20), 0u);  // x
  scheduler.Reached(0, "www.x", 1, 20);
  EXPECT_EQ(scheduler.Take(30, 20), 4u) << "www.x is held while the page of x is in flight";
  scheduler.Finish(4);
  scheduler.Finish(0);
  EXPECT_EQ(scheduler.Take(20.5, 20), std::nullopt) << "www.x was asked at 1, x at 0";
  ASSERT_EQ(scheduler.Take(21, 20), 2u) << "www.x, with the most left";
  EXPECT_EQ(scheduler.Take(21, 20), std::nullopt) << "x waits for www.x, which its pages are sent to";
  scheduler.Finish(2);
  EXPECT_EQ(scheduler.Take(40.9, 20), std::nullopt);
  ASSERT_EQ(scheduler.Take(41, 20), 1u);
  EXPECT_EQ(scheduler.Take(100, 20), std::nullopt) << "x's target in flight holds www.x";
  scheduler.Reached(1, "not.in.the.list", 100, 20);  // nothing to the scheduler
  scheduler.Finish(1);
  EXPECT_EQ(scheduler.Take(100, 20), 3u);
}

// A page of "x" may be sent to "b" only while "b" could be asked by a line of its own. Held back, it
// links the hosts as if sent, without holding or spacing "b": the page may go there once "b" is
// free, and the next page of "x" waits for "b" and holds it.
TEST(TargetScheduler, APageMaySendTheBrowserToAnotherTargetsHostOnlyWhenItIsFree) {
  TargetScheduler scheduler({"b", "x", "b", "x"});
  ASSERT_EQ(scheduler.Take(0, 20), 0u);  // b
  ASSERT_EQ(scheduler.Take(5, 20), 1u);  // x
  EXPECT_TRUE(scheduler.MaySend(1, "x", 5)) << "its own host";
  EXPECT_TRUE(scheduler.MaySend(1, "elsewhere", 5)) << "no target's host";
  EXPECT_FALSE(scheduler.MaySend(1, "b", 5)) << "in flight";
  scheduler.HeldBack(1, "b");
  scheduler.Finish(0);
  EXPECT_FALSE(scheduler.MaySend(1, "b", 19)) << "within its spacing";
  EXPECT_TRUE(scheduler.MaySend(1, "b", 20));
  ASSERT_EQ(scheduler.Take(20, 20), 2u) << "b itself is not held";
  EXPECT_FALSE(scheduler.MaySend(1, "b", 20));
  scheduler.Finish(1);
  EXPECT_EQ(scheduler.Take(30, 20), std::nullopt) << "x waits for b, which its pages are sent to";
  scheduler.Finish(2);
  ASSERT_EQ(scheduler.Take(40, 20), 3u);
  EXPECT_TRUE(scheduler.MaySend(3, "b", 40)) << "held for it";
  EXPECT_EQ(scheduler.Take(40, 20), std::nullopt);
}

TEST(TargetScheduler, AnEmptyRunIsDone) { EXPECT_TRUE(TargetScheduler({}).AllDone()); }

}  // namespace
}  // namespace tav
