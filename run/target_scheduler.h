#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tav {

// Hands the targets of a run to several slots that each request one page at a time, so that no host
// ever has two requests in flight at once or gets two requests closer together than the spacing given
// with the first of them. A target is named by its index in the run's list order.
//
// A target is free when its host has no target in flight, is not held by another host's target in
// flight (Reached), and its host's last request was at least its spacing ago. Among the free targets, Take
// hands out the one whose host has the most targets left (not yet taken), and among hosts with as many left
// the target that comes first in list order; with TargetOrder::kListOrder simply the free target that comes
// first. A host's own targets are always handed out in list order. Each pick costs O(log hosts).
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

  // The target that Take handed out last could not be asked for now after all (another process asked
  // its host lately): it is not in flight, and neither it nor its host's next is handed out before
  // `until`.
  void Postpone(std::size_t target, double until);

  // A request on `host` left at `at`: its next target is not handed out before `at + spacing`. When
  // `target` is in flight and `host` is not its own (its page was sent there by a redirect or a
  // navigation of its own), `host` is held as if it had a target in flight until `target` finishes,
  // and from then on the target's host is linked to it: its targets are free only when `host` is, and
  // each of them holds `host` while in flight, as a page of it may be sent there again. A host the
  // run has no target of is nothing to the scheduler.
  void Reached(std::size_t target, const std::string& host, double at, double spacing);

  // Whether a page of `target`, in flight, may be sent to `host` at `now` (a redirect, a meta refresh,
  // a script) without asking another target's host in that one's time: yes for a host the run has no
  // target of and for the target's own host; otherwise only when the host has no target in flight, is
  // held by no other target in flight and was last asked at least its spacing ago, or is held for
  // this target (its host is linked to it).
  bool MaySend(std::size_t target, const std::string& host, double now) const;

  // A page of `target`, in flight, was held back from `host` (MaySend said no): the two hosts are
  // linked as by Reached, since a page of the target's host may be sent there again, but `host` is
  // neither held nor spaced anew, as nothing was asked of it.
  void HeldBack(std::size_t target, const std::string& host);

  // Whether `host` is the host of one of the run's targets, done or not.
  bool IsTargetHost(const std::string& host) const { return ids_.contains(host); }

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
    std::uint32_t current = 0;             // the target in flight while busy
    std::uint32_t held = 0;                // how many targets of other hosts in flight were sent to it
    double queued_at = -1;                 // the free_at of its entry in cooling_ that counts, -1 for none
    bool offered = false;                  // in ready_
    std::vector<std::uint32_t> links;      // hosts its pages were sent to
    std::vector<std::uint32_t> linked_by;  // hosts whose pages were sent to it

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
  // Puts a host whose free_at or hold changed where it now belongs (Place), and the hosts linked to
  // it (Settle).
  void Place(std::uint32_t host);
  void Settle(std::uint32_t host);
  bool Blocked(std::uint32_t host) const;
  // From now on `from` waits for `to` and holds it while one of its targets is in flight.
  void Link(std::uint32_t from, std::uint32_t to);
  double FreeAt(std::uint32_t host) const;
  // `host` is held while `target` is in flight, and not free before `until`.
  void Hold(std::size_t target, std::uint32_t host, double until);
  void Unhold(std::size_t target);
  bool InFlight(std::size_t target) const;

  std::vector<Host> hosts_;
  std::vector<std::uint32_t> host_of_;                                   // by target
  std::unordered_map<std::string, std::uint32_t> ids_;                   // by name
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> holds_;  // by target in flight
  TargetOrder order_;
  std::set<std::uint32_t, Better> ready_;  // free now, with targets left
  // Waiting out spacing; NextFreeAt drops the entries that no longer count.
  mutable std::priority_queue<Cooling, std::vector<Cooling>, std::greater<>> cooling_;
  std::size_t left_ = 0;
  std::size_t in_flight_ = 0;
};

}  // namespace tav
