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

// An entry of cooling_ counts only while it is its host's latest; a host that is blocked meanwhile is
// placed again once it is not.
void TargetScheduler::Cool(double now) {
  while (!cooling_.empty() && cooling_.top().first <= now) {
    const auto [at, id] = cooling_.top();
    cooling_.pop();
    Host& host = hosts_[id];
    if (at != host.queued_at) continue;
    host.queued_at = -1;
    if (Blocked(id)) continue;
    if (const double free_at = FreeAt(id); free_at > now) {
      host.queued_at = free_at;
      cooling_.emplace(free_at, id);
      continue;
    }
    Offer(id);
  }
}

// A host waits for the hosts its pages were sent to as for itself: a page of it may be sent there
// again.
bool TargetScheduler::Blocked(std::uint32_t id) const {
  const Host& host = hosts_[id];
  if (host.busy || host.held > 0 || host.Left() == 0) return true;
  return std::any_of(host.links.begin(), host.links.end(),
                     [this](std::uint32_t link) { return hosts_[link].busy || hosts_[link].held > 0; });
}

double TargetScheduler::FreeAt(std::uint32_t id) const {
  double at = hosts_[id].free_at;
  for (const std::uint32_t link : hosts_[id].links) at = std::max(at, hosts_[link].free_at);
  return at;
}

void TargetScheduler::Place(std::uint32_t id) {
  Host& host = hosts_[id];
  if (host.offered) {
    ready_.erase(id);
    host.offered = false;
  }
  if (Blocked(id)) return;
  const double at = FreeAt(id);
  if (host.queued_at == at) return;
  host.queued_at = at;
  cooling_.emplace(at, id);
}

void TargetScheduler::Settle(std::uint32_t id) {
  Place(id);
  for (const std::uint32_t other : hosts_[id].linked_by) Place(other);
}

void TargetScheduler::Hold(std::size_t target, std::uint32_t id, double until) {
  Host& host = hosts_[id];
  host.free_at = std::max(host.free_at, until);
  std::vector<std::uint32_t>& held = holds_[static_cast<std::uint32_t>(target)];
  if (std::find(held.begin(), held.end(), id) == held.end()) {
    held.push_back(id);
    ++host.held;
  }
  Settle(id);
}

void TargetScheduler::Unhold(std::size_t target) {
  const auto held = holds_.find(static_cast<std::uint32_t>(target));
  if (held == holds_.end()) return;
  const std::vector<std::uint32_t> hosts = std::move(held->second);
  holds_.erase(held);
  for (const std::uint32_t other : hosts) {
    --hosts_[other].held;
    Settle(other);
  }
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
  for (const std::uint32_t other : host.linked_by) Place(other);
  const std::vector<std::uint32_t> links = host.links;
  for (const std::uint32_t link : links) Hold(target, link, now + spacing);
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
  Unhold(target);
  Settle(id);
}

void TargetScheduler::Reached(std::size_t target, const std::string& name, double at, double spacing) {
  const auto known = ids_.find(name);
  if (known == ids_.end()) return;
  const std::uint32_t id = known->second;
  if (!InFlight(target) || host_of_[target] == id) {
    hosts_[id].free_at = std::max(hosts_[id].free_at, at + spacing);
    Settle(id);
    return;
  }
  // The target's host sends its pages here: from now on it waits for this host too.
  Link(host_of_[target], id);
  Hold(target, id, at + spacing);
}

bool TargetScheduler::MaySend(std::size_t target, const std::string& name, double now) const {
  const auto known = ids_.find(name);
  if (known == ids_.end() || known->second == host_of_[target]) return true;
  const Host& host = hosts_[known->second];
  if (host.busy) return false;
  // A host the target's own host is linked to was free when the target was taken, and is held for it
  // since: no other target's page or line goes there meanwhile.
  if (const auto held = holds_.find(static_cast<std::uint32_t>(target));
      held != holds_.end() &&
      std::find(held->second.begin(), held->second.end(), known->second) != held->second.end()) {
    return host.held == 1;
  }
  return host.held == 0 && host.free_at <= now;
}

void TargetScheduler::HeldBack(std::size_t target, const std::string& name) {
  const auto known = ids_.find(name);
  if (known == ids_.end() || !InFlight(target) || host_of_[target] == known->second) return;
  const std::uint32_t id = known->second;
  Link(host_of_[target], id);
  Settle(id);
}

void TargetScheduler::Link(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t>& links = hosts_[from].links;
  if (std::find(links.begin(), links.end(), to) != links.end()) return;
  links.push_back(to);
  hosts_[to].linked_by.push_back(from);
}

void TargetScheduler::Finish(std::size_t target) {
  if (!InFlight(target)) throw std::logic_error("finished a target that is not in flight");
  const std::uint32_t id = host_of_[target];
  hosts_[id].busy = false;
  --in_flight_;
  Settle(id);
  Unhold(target);
}

std::optional<double> TargetScheduler::NextFreeAt(double now) const {
  if (!ready_.empty()) return now;
  // Entries that a later one of their host's has replaced name no moment.
  while (!cooling_.empty() && cooling_.top().first != hosts_[cooling_.top().second].queued_at) cooling_.pop();
  if (cooling_.empty()) return std::nullopt;
  return std::max(now, cooling_.top().first);
}

}  // namespace tav
