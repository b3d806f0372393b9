/*
 * Condenses a stream of report rows into the latest row for each pair of service and site, and
 * answers counts and lists from that. A site or service gets a number when first seen, its
 * position in its vector, and the maps inside a service are keyed by the site's number. Sorting
 * the sites therefore has to renumber the vector, the lookup and those maps together, or rows
 * would show under the wrong site.
 */
#include "user_files/report_overview.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "user_files/natural_order.h"
#include "user_files/report_recheck.h"

namespace tav {

namespace {

bool IsFailure(Outcome outcome) { return outcome == Outcome::Failed || outcome == Outcome::Skipped; }

// An existing key keeps its number, so the result equals `next` only for a key just inserted; Add
// takes that as the sign to append the matching element.
std::size_t IndexOf(const std::string& key, std::unordered_map<std::string, std::size_t>& index,
                    std::size_t next) {
  return index.try_emplace(key, next).first->second;
}

}  // namespace

void ReportOverview::Add(ReportRow row) {
  ++rows_;
  const std::size_t site = IndexOf(row.site, site_index_, sites_.size());
  if (site == sites_.size()) sites_.push_back(row.site);
  const std::size_t service = IndexOf(row.service, service_index_, services_.size());
  if (service == services_.size()) services_.push_back(Service{row.service, row.line, {}, {}});
  // A new pair starts at 0, and a row that is no failure sets it back: Failed, Skipped, Loaded,
  // Failed gives 1, 2, 0, 1.
  int& failures = services_[service].failures[site];
  failures = IsFailure(row.outcome) ? failures + 1 : 0;
  services_[service].latest[site] = std::move(row);
}

void ReportOverview::SortSitesByName() {
  std::vector<std::size_t> by_name(sites_.size());
  std::iota(by_name.begin(), by_name.end(), 0);
  std::sort(by_name.begin(), by_name.end(),
            [this](std::size_t a, std::size_t b) { return NaturalLess(sites_[a], sites_[b]); });
  // Maps old number to new: sites s10, s2 give by_name {1, 0}, so new_index[0] is 1 and
  // new_index[1] is 0.
  std::vector<std::size_t> new_index(sites_.size());
  std::vector<std::string> sorted;
  sorted.reserve(sites_.size());
  for (std::size_t i = 0; i < by_name.size(); ++i) {
    new_index[by_name[i]] = i;
    sorted.push_back(std::move(sites_[by_name[i]]));
  }
  sites_ = std::move(sorted);
  for (auto& [site, index] : site_index_) index = new_index[index];
  for (Service& service : services_) {
    std::map<std::size_t, ReportRow> renumbered;
    for (auto& [site, row] : service.latest) renumbered.emplace(new_index[site], std::move(row));
    service.latest = std::move(renumbered);
    std::map<std::size_t, int> failures;
    for (const auto& [site, count] : service.failures) failures.emplace(new_index[site], count);
    service.failures = std::move(failures);
  }
}

// The pointers lead into services_, so a later Add that grows the vector can invalidate them.
std::vector<const ReportOverview::Service*> ReportOverview::services() const {
  std::vector<const Service*> in_order;
  for (const Service& service : services_) in_order.push_back(&service);
  std::stable_sort(in_order.begin(), in_order.end(),
                   [](const Service* a, const Service* b) { return a->line < b->line; });
  return in_order;
}

OutcomeCounts ReportOverview::CountsOf(std::size_t site) const {
  OutcomeCounts counts;
  for (const Service& service : services_) {
    const auto found = service.latest.find(site);
    if (found != service.latest.end()) counts.Add(CountedOf(found->second.outcome, found->second.rel));
  }
  return counts;
}

std::vector<const ReportOverview::Service*> ReportOverview::DeadServices() const {
  std::vector<const Service*> dead;
  for (const Service* service : services()) {
    // The keys are distinct site numbers, so equal sizes mean a row for every site.
    if (service->latest.size() != sites_.size()) continue;
    // A page that loaded works, also when it was unchecked or not checked.
    const bool dead_everywhere =
        std::all_of(service->latest.begin(), service->latest.end(), [service](const auto& site) {
          const ReportRow& row = site.second;
          return IsFailure(row.outcome) && (service->failures.at(site.first) >= 2 || RecheckOf(row.reason));
        });
    if (dead_everywhere) dead.push_back(service);
  }
  return dead;
}

}  // namespace tav
