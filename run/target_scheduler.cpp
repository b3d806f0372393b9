/*
 * Hands out targets so that a host has at most one in flight and its takes lie at least the given
 * spacing apart. A host with targets left is in ready_, busy, or in cooling_: Take moves it from
 * the first to the second, Finish to the third, and Cool, run by the next Take, back to ready_.
 */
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
  std::unordered_map<std::string, std::uint32_t> ids;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    // The next free index is offered as the id, and try_emplace keeps an older one if the name is
    // known. Hosts a, b, a get 0, 1, 0, and a new Host is added just when the id equals the size.
    std::uint32_t id = static_cast<std::uint32_t>(hosts_.size());
    // A target without a host is bound by no other, so it is a host of its own.
    if (!hosts[i].empty()) id = ids.try_emplace(hosts[i], id).first->second;
    if (id == hosts_.size()) hosts_.emplace_back();
    host_of_[i] = id;
    if (done && done(i)) continue;
    hosts_[id].targets.push_back(static_cast<std::uint32_t>(i));
    ++left_;
  }
  // Hosts are offered once all lists are full, because the set's order depends on their counts and
  // next targets.
  for (std::uint32_t id = 0; id < hosts_.size(); ++id) Offer(id);
}

void TargetScheduler::Offer(std::uint32_t host) {
  if (hosts_[host].Left() > 0) ready_.insert(host);
}

void TargetScheduler::Cool(double now) {
  while (!cooling_.empty() && cooling_.top().first <= now) {
    Offer(cooling_.top().second);
    cooling_.pop();
  }
}

std::optional<std::size_t> TargetScheduler::Take(double now, double spacing) {
  Cool(now);
  if (ready_.empty()) return std::nullopt;
  const std::uint32_t id = *ready_.begin();
  // The host leaves the set before its count changes, since the set is ordered by it.
  ready_.erase(ready_.begin());
  Host& host = hosts_[id];
  const std::uint32_t target = host.targets[host.next++];
  host.busy = true;
  host.current = target;
  // The spacing runs from the take, not the finish: taken at 10 with spacing 5 and finished at 12,
  // the host is free at 15; finished at 20, it is free at once.
  host.free_at = now + spacing;
  --left_;
  ++in_flight_;
  return target;
}

void TargetScheduler::Finish(std::size_t target) {
  if (target >= host_of_.size() || !hosts_[host_of_[target]].busy ||
      hosts_[host_of_[target]].current != target) {
    throw std::logic_error("finished a target that is not in flight");
  }
  const std::uint32_t id = host_of_[target];
  Host& host = hosts_[id];
  host.busy = false;
  --in_flight_;
  if (host.Left() > 0) cooling_.emplace(host.free_at, id);
}

std::optional<double> TargetScheduler::NextFreeAt(double now) const {
  if (!ready_.empty()) return now;
  // Nothing is returned when no target is left or when those left all belong to busy hosts; then a
  // Finish has to come first.
  if (cooling_.empty()) return std::nullopt;
  return std::max(now, cooling_.top().first);
}

}  // namespace tav
