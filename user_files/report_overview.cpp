#include "user_files/report_overview.h"

#include <algorithm>
#include <utility>

namespace tav {

namespace {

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
  if (service == services_.size()) services_.push_back(Service{row.service, row.line, {}});
  services_[service].latest[site] = std::move(row);
}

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
    if (service->latest.size() != sites_.size()) continue;
    bool works_somewhere = false;
    // A page that loaded works, also when it was unchecked.
    for (const auto& [site, row] : service->latest) {
      works_somewhere =
          works_somewhere || (row.outcome != Outcome::Failed && row.outcome != Outcome::Skipped);
    }
    if (!works_somewhere) dead.push_back(service);
  }
  return dead;
}

}  // namespace tav
