#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tav {

// Hands the targets of a run to several slots that each request one page at a time, so that no host
// ever has two requests in flight at once or gets two requests closer together than the spacing given
// with the first of them. A target is named by its index in the run's list order.
//
// A target is free when its host has no target in flight and its host's last request was at least
// its spacing ago. Among the free targets, Take hands out the one whose host has the most targets
// left (not yet taken), and among hosts with as many left the target that comes first in list order;
// with TargetOrder::kListOrder simply the free target that comes first. A host's own targets are
// always handed out in list order. Each pick costs O(log hosts).
//
// All times are seconds on one clock that never goes back.
class TargetScheduler {
 public:
  enum class TargetOrder { kHeaviestHostFirst, kListOrder };

  // `hosts[i]` is the host of target i (see TargetHost); an empty host is bound by nothing, since no
  // request is made for it. A target for which `done` returns true (a resumed run had it done) is
  // never handed out.
  explicit TargetScheduler(const std::vector<std::string>& hosts,
                           const std::function<bool(std::size_t)>& done = nullptr,
                           TargetOrder order = TargetOrder::kHeaviestHostFirst);
  TargetScheduler(const TargetScheduler&) = delete;
  TargetScheduler& operator=(const TargetScheduler&) = delete;

  // The next free target at `now`, which is then in flight until Finish; its host is not free again
  // before `now + spacing`. Nothing when no target is free at `now`.
  std::optional<std::size_t> Take(double now, double spacing);

  // The target that Take handed out is done with (its page completed or was given up, or it could not
  // be requested): its host is free again once its spacing has passed.
  void Finish(std::size_t target);

  // When Take next hands out a target if nothing is finished meanwhile: `now` when a target is free
  // already, a later moment when one only waits for its host's spacing, nothing when every target
  // left waits for a host in flight, or none is left.
  std::optional<double> NextFreeAt(double now) const;

  // Every target was handed out and finished: the run can show its end.
  bool AllDone() const { return left_ == 0 && in_flight_ == 0; }

  std::size_t TargetsLeft() const { return left_; }
  std::size_t InFlight() const { return in_flight_; }

 private:
  struct Host {
    std::vector<std::uint32_t> targets;  // in list order
    std::size_t next = 0;                // the first of them not yet taken
    double free_at = 0;
    bool busy = false;
    std::uint32_t current = 0;  // the target in flight while busy

    std::size_t Left() const { return targets.size() - next; }
  };

  // Orders the hosts that are ready, the best pick first.
  struct Better {
    const TargetScheduler* scheduler;
    bool operator()(std::uint32_t a, std::uint32_t b) const;
  };
  using Cooling = std::pair<double, std::uint32_t>;  // free_at, host

  void Offer(std::uint32_t host);
  void Cool(double now);

  std::vector<Host> hosts_;
  std::vector<std::uint32_t> host_of_;  // by target
  TargetOrder order_;
  std::set<std::uint32_t, Better> ready_;                                       // free now, with targets left
  std::priority_queue<Cooling, std::vector<Cooling>, std::greater<>> cooling_;  // waiting out spacing
  std::size_t left_ = 0;
  std::size_t in_flight_ = 0;
};

}  // namespace tav
