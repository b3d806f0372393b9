#include "run/target_scheduler.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace tav {

bool TargetScheduler::Better::operator()(std::uint32_t a, std::uint32_t b) const {
  const Host& x = scheduler->hosts_[a];
  const Host& y = scheduler->hosts_[b];
  if (scheduler->order_ == TargetOrder::kHeaviestHostFirst && x.Left() != y.Left()) {
    return x.Left() > y.Left();
  }
  // No two hosts share a target, so this orders any two hosts.
  return x.targets[x.next] < y.targets[y.next];
}

TargetScheduler::TargetScheduler(const std::vector<std::string>& hosts,
                                 const std::function<bool(std::size_t)>& done, TargetOrder order)
    : order_(order), ready_(Better{this}) {
  if (hosts.size() > UINT32_MAX) throw std::length_error("too many targets for one run");
  host_of_.resize(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::uint32_t id = static_cast<std::uint32_t>(hosts_.size());
    // A target without a host is bound by no other, so it is a host of its own.
    if (!hosts[i].empty()) id = ids_.try_emplace(hosts[i], id).first->second;
    if (id == hosts_.size()) hosts_.emplace_back();
    host_of_[i] = id;
    if (done && done(i)) continue;
    hosts_[id].targets.push_back(static_cast<std::uint32_t>(i));
    ++left_;
  }
  for (std::uint32_t id = 0; id < hosts_.size(); ++id) Offer(id);
}

void TargetScheduler::Offer(std::uint32_t host) {
  if (hosts_[host].Left() == 0 || hosts_[host].offered) return;
  ready_.insert(host);
  hosts_[host].offered = true;
}

// An entry of cooling_ counts only while it is its host's latest and the host is free of flights and
// holds; the others are dropped as they come up.
void TargetScheduler::Cool(double now) {
  while (!cooling_.empty() && cooling_.top().first <= now) {
    const auto [at, id] = cooling_.top();
    cooling_.pop();
    Host& host = hosts_[id];
    if (at != host.queued_at) continue;
    host.queued_at = -1;
    if (!host.busy && host.held == 0) Offer(id);
  }
}

void TargetScheduler::Settle(std::uint32_t id) {
  Host& host = hosts_[id];
  if (host.offered) {
    ready_.erase(id);
    host.offered = false;
  }
  if (host.busy || host.held > 0 || host.Left() == 0) return;
  if (host.queued_at == host.free_at) return;
  host.queued_at = host.free_at;
  cooling_.emplace(host.free_at, id);
}

bool TargetScheduler::InFlight(std::size_t target) const {
  if (target >= host_of_.size()) return false;
  const Host& host = hosts_[host_of_[target]];
  return host.busy && host.current == target;
}

std::optional<std::size_t> TargetScheduler::Take(double now, double spacing) {
  Cool(now);
  if (ready_.empty()) return std::nullopt;
  const std::uint32_t id = *ready_.begin();
  // The host leaves the set before its count changes, since the set is ordered by it.
  ready_.erase(ready_.begin());
  Host& host = hosts_[id];
  host.offered = false;
  const std::uint32_t target = host.targets[host.next++];
  host.busy = true;
  host.current = target;
  host.free_at = std::max(host.free_at, now + spacing);
  --left_;
  ++in_flight_;
  return target;
}

void TargetScheduler::Postpone(std::size_t target, double until) {
  // A host has one target in flight, the last one taken of it.
  if (!InFlight(target)) throw std::logic_error("postponed a target that is not in flight");
  const std::uint32_t id = host_of_[target];
  Host& host = hosts_[id];
  --host.next;
  host.busy = false;
  host.free_at = until;
  ++left_;
  --in_flight_;
  Settle(id);
}

void TargetScheduler::Reached(std::size_t target, const std::string& name, double at, double spacing) {
  const auto known = ids_.find(name);
  if (known == ids_.end()) return;
  const std::uint32_t id = known->second;
  Host& host = hosts_[id];
  host.free_at = std::max(host.free_at, at + spacing);
  if (InFlight(target) && host_of_[target] != id) {
    std::vector<std::uint32_t>& held = holds_[static_cast<std::uint32_t>(target)];
    if (std::find(held.begin(), held.end(), id) == held.end()) {
      held.push_back(id);
      ++host.held;
    }
  }
  Settle(id);
}

void TargetScheduler::Finish(std::size_t target) {
  if (!InFlight(target)) throw std::logic_error("finished a target that is not in flight");
  const std::uint32_t id = host_of_[target];
  hosts_[id].busy = false;
  --in_flight_;
  Settle(id);
  if (const auto held = holds_.find(static_cast<std::uint32_t>(target)); held != holds_.end()) {
    for (const std::uint32_t other : held->second) {
      --hosts_[other].held;
      Settle(other);
    }
    holds_.erase(held);
  }
}

std::optional<double> TargetScheduler::NextFreeAt(double now) const {
  if (!ready_.empty()) return now;
  if (cooling_.empty()) return std::nullopt;
  return std::max(now, cooling_.top().first);
}

}  // namespace tav
