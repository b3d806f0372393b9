// How long a whole list takes with several pages in flight, on a simulated clock: no display, no
// engine, no network. The list has the shape of a real public list of services: 2,684 lines on 1,855
// hosts, 170 of them repeating an earlier line, one host with 142 lines, one with 71, one with 40, the
// rest one to five (made-up addresses). Every page takes its 20-second wait; a slot takes its next
// target as its wait ends, or as soon as one is free; a host's next request comes a wait and the
// program's margin (a quarter of a second) after its last. The slots begin a wait's share apart, as the
// program's do.
//
// For N = 1, 4, 8, 16, 20, 24 and 32 slots it prints the simulated wall time against its bound, the larger of
// lines x 20 s / N and the heaviest host's lines x 20 s, for the scheduler's rule (the free target
// whose host has the most lines left), the same with every slot begun at once, and for taking the
// first free target in list order, with the lines in a shuffled order and with each host's lines kept
// together. Every run is checked: each target once, never two requests on one host at once, none
// closer together than a wait and the margin.
//
// It also times the scheduler: the whole single-site run at 32 slots, the same run with a reference
// that scans every target for each pick (which must pick the same targets in the same order), and a
// Multi Site run of 20 sites (53,680 targets).
//
// Usage: schedule_sim

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/list_shape.h"
#include "run/parallel_run.h"
#include "run/target_host.h"
#include "run/target_scheduler.h"

namespace {

using tav::TargetScheduler;
using Order = TargetScheduler::TargetOrder;
using Hosts = std::vector<std::string>;
using Steady = std::chrono::steady_clock;

constexpr double kWait = 20.0;
constexpr double kSpacing = kWait + tav::ParallelRun::kHostMarginSeconds;

// The lines of web.txt, in list order.
std::vector<std::string> ServiceLines(bool grouped) {
  std::vector<std::string> lines;
  for (const tav::bench::ShapedLine& line : tav::bench::PublicListShape(grouped)) {
    lines.push_back("https://svc" + std::to_string(line.host) + ".example/tools/" +
                    std::to_string(line.path) + "/check?url=");
  }
  return lines;
}

// The host of every target, site by site.
Hosts TargetHosts(const std::vector<std::string>& lines, int sites) {
  Hosts hosts;
  for (int site = 0; site < sites; ++site) {
    for (const std::string& line : lines)
      hosts.push_back(tav::TargetHost(line + "site" + std::to_string(site)));
  }
  return hosts;
}

// Picks as the scheduler must, by looking at every target for each pick.
class ScanningReference {
 public:
  explicit ScanningReference(const Hosts& names) : taken_(names.size()) {
    std::unordered_map<std::string, std::size_t> ids;
    for (const std::string& name : names) {
      const std::size_t id = ids.try_emplace(name, hosts_.size()).first->second;
      if (id == hosts_.size()) hosts_.emplace_back();
      ++hosts_[id].left;
      host_of_.push_back(id);
    }
    left_ = names.size();
  }

  std::optional<std::size_t> Take(double now, double spacing) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < taken_.size(); ++i) {
      const Host& host = hosts_[host_of_[i]];
      if (taken_[i] || host.busy || host.free_at > now) continue;
      if (!best || host.left > hosts_[host_of_[*best]].left) best = i;
    }
    if (!best) return best;
    Host& host = hosts_[host_of_[*best]];
    taken_[*best] = true;
    host.busy = true;
    host.free_at = now + spacing;
    --host.left;
    --left_;
    ++in_flight_;
    return best;
  }
  void Finish(std::size_t target) {
    hosts_[host_of_[target]].busy = false;
    --in_flight_;
  }
  std::optional<double> NextFreeAt(double now) const {
    std::optional<double> next;
    for (const Host& host : hosts_) {
      if (host.busy || host.left == 0) continue;
      next = std::min(next.value_or(std::numeric_limits<double>::infinity()), std::max(now, host.free_at));
    }
    return next;
  }
  bool AllDone() const { return left_ == 0 && in_flight_ == 0; }

 private:
  struct Host {
    std::size_t left = 0;
    double free_at = 0;
    bool busy = false;
  };
  std::vector<bool> taken_;
  std::vector<Host> hosts_;
  std::vector<std::size_t> host_of_;
  std::size_t left_ = 0;
  std::size_t in_flight_ = 0;
};

struct Outcome {
  double wall = 0;                 // simulated seconds to the last page's end
  std::vector<std::size_t> picks;  // in the order taken
  double seconds = 0;              // real seconds the simulation took
};

// Runs `slots` slots over the targets, begun a wait's share apart or (`together`) all at once; throws
// when a host would get two requests at once, or two closer together than the spacing, or a target
// would be asked twice or never.
template <typename Scheduler>
Outcome Simulate(Scheduler& scheduler, const Hosts& hosts, std::size_t slots, bool together = false) {
  struct HostLog {
    bool busy = false;
    double last = -kSpacing;
  };
  std::unordered_map<std::string, HostLog> log;
  using Ending = std::pair<double, std::size_t>;  // when, target
  std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
  Outcome outcome;
  double now = 0;
  std::size_t idle = together ? slots : 1;
  std::queue<double> beginnings;  // of the slots not begun yet
  for (std::size_t slot = 1; !together && slot < slots; ++slot)
    beginnings.push(kWait * static_cast<double>(slot) / static_cast<double>(slots));
  const Steady::time_point started = Steady::now();
  while (!scheduler.AllDone()) {
    while (idle > 0) {
      const std::optional<std::size_t> target = scheduler.Take(now, kSpacing);
      if (!target) break;
      HostLog& host = log[hosts[*target]];
      if (host.busy || now < host.last + kSpacing)
        throw std::logic_error("a host got requests too close together");
      host = {true, now};
      outcome.picks.push_back(*target);
      endings.emplace(now + kWait, *target);
      --idle;
    }
    double next = endings.empty() ? std::numeric_limits<double>::infinity() : endings.top().first;
    if (!beginnings.empty()) next = std::min(next, beginnings.front());
    if (const std::optional<double> free = scheduler.NextFreeAt(now); idle > 0 && free && *free > now) {
      next = std::min(next, *free);
    }
    if (!(next > now) || next == std::numeric_limits<double>::infinity())
      throw std::logic_error("the run stalled");
    now = next;
    while (!beginnings.empty() && beginnings.front() <= now) {
      beginnings.pop();
      ++idle;
    }
    while (!endings.empty() && endings.top().first <= now) {
      scheduler.Finish(endings.top().second);
      log[hosts[endings.top().second]].busy = false;
      endings.pop();
      ++idle;
    }
  }
  outcome.seconds = std::chrono::duration<double>(Steady::now() - started).count();
  outcome.wall = now;
  std::vector<bool> seen(hosts.size());
  for (const std::size_t target : outcome.picks) {
    if (seen[target]) throw std::logic_error("a target was asked twice");
    seen[target] = true;
  }
  if (outcome.picks.size() != hosts.size()) throw std::logic_error("a target was never asked");
  return outcome;
}

double Minutes(double seconds) { return seconds / 60; }

std::size_t HeaviestHost(const Hosts& hosts) {
  std::unordered_map<std::string, std::size_t> count;
  std::size_t heaviest = 0;
  for (const std::string& host : hosts) heaviest = std::max(heaviest, ++count[host]);
  return heaviest;
}

void WallTimes(bool grouped) {
  const Hosts hosts = TargetHosts(ServiceLines(grouped), 1);
  // The heaviest host's last request comes its spacing after the one before, and its page takes a wait.
  const double heaviest = static_cast<double>(HeaviestHost(hosts) - 1) * kSpacing + kWait;
  std::printf("\n%s: minutes of simulated wall time (x the bound)\n",
              grouped ? "each host's lines together, hosts shuffled" : "lines shuffled");
  std::printf("%4s %8s %24s %24s %24s\n", "N", "bound", "most lines left first", "the same, begun at once",
              "first free in list order");
  for (const std::size_t slots : {1u, 4u, 8u, 16u, 20u, 24u, 32u}) {
    const double bound =
        std::max(static_cast<double>(hosts.size()) * kWait / static_cast<double>(slots), heaviest);
    TargetScheduler heavy_first(hosts);
    TargetScheduler list_order(hosts, nullptr, Order::kListOrder);
    TargetScheduler heavy_first_together(hosts);
    const double a = Simulate(heavy_first, hosts, slots).wall;
    const double t = Simulate(heavy_first_together, hosts, slots, true).wall;
    const double b = Simulate(list_order, hosts, slots).wall;
    std::printf("%4zu %8.1f %15.1f (%.3f x) %15.1f (%.3f x) %15.1f (%.3f x)\n", slots, Minutes(bound),
                Minutes(a), a / bound, Minutes(t), t / bound, Minutes(b), b / bound);
  }
}

void Timings() {
  const std::vector<std::string> lines = ServiceLines(false);
  const Hosts one_site = TargetHosts(lines, 1);
  constexpr int kRepeats = 20;
  double scheduler_seconds = std::numeric_limits<double>::infinity();
  Outcome picked;
  for (int i = 0; i < kRepeats; ++i) {
    TargetScheduler scheduler(one_site);
    picked = Simulate(scheduler, one_site, 32);
    scheduler_seconds = std::min(scheduler_seconds, picked.seconds);
  }
  ScanningReference reference(one_site);
  const Outcome scanned = Simulate(reference, one_site, 32);
  if (scanned.picks != picked.picks)
    throw std::logic_error("the scheduler and the reference picked differently");
  const double per_pick = 1e6 / static_cast<double>(one_site.size());
  std::printf(
      "\n2,684 targets, 32 slots (best of %d): scheduler %.2f ms (%.2f us a pick), "
      "scanning every target %.1f ms (%.1f us a pick, %.0f x); the same picks in the same order\n",
      kRepeats, scheduler_seconds * 1e3, scheduler_seconds * per_pick, scanned.seconds * 1e3,
      scanned.seconds * per_pick, scanned.seconds / scheduler_seconds);

  const Hosts sites = TargetHosts(lines, 20);
  const Steady::time_point built = Steady::now();
  TargetScheduler scheduler(sites);
  const double build_seconds = std::chrono::duration<double>(Steady::now() - built).count();
  const Outcome multi = Simulate(scheduler, sites, 32);
  std::printf(
      "Multi Site, 20 sites (%zu targets), 32 slots: built in %.1f ms, run %.1f ms (%.2f us a pick); "
      "simulated %.1f h, bound %.1f h (the heaviest host's %zu targets)\n",
      sites.size(), build_seconds * 1e3, multi.seconds * 1e3,
      multi.seconds * 1e6 / static_cast<double>(sites.size()), multi.wall / 3600,
      (static_cast<double>(HeaviestHost(sites) - 1) * kSpacing + kWait) / 3600, HeaviestHost(sites));
}

}  // namespace

int main() {
  try {
    const std::vector<std::string> lines = ServiceLines(false);
    const Hosts hosts = TargetHosts(lines, 1);
    std::unordered_map<std::string, int> distinct_lines;
    for (const std::string& line : lines) ++distinct_lines[line];
    std::unordered_map<std::string, int> per_host;
    for (const std::string& host : hosts) ++per_host[host];
    std::vector<int> counts;
    for (const auto& [host, count] : per_host) counts.push_back(count);
    std::sort(counts.rbegin(), counts.rend());
    std::printf(
        "schedule_sim: %zu lines on %zu hosts, %zu repeat an earlier line, the heaviest hosts %d, %d, %d; "
        "%.0f s a page; every run checked for one request a host at a time, %.0f s apart\n",
        lines.size(), per_host.size(), lines.size() - distinct_lines.size(), counts[0], counts[1], counts[2],
        kWait, kSpacing);
    WallTimes(false);
    WallTimes(true);
    Timings();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "schedule_sim: %s\n", error.what());
    return 1;
  }
  return 0;
}
