#include "user_files/report_index.h"

#include "user_files/report_recheck.h"

namespace tav {

// A site and a target may hold any bytes, so the key tells where the site ends by its length.
std::string ReportIndex::Key(std::string_view site, std::string_view target) {
  // Site "ab" with target "c" gives "2:abc", while "a" with "bc" gives "1:abc"; without the length
  // the two pairs would share one entry.
  std::string key = std::to_string(site.size());
  key += ':';
  key += site;
  key += target;
  return key;
}

void ReportIndex::Add(const ReportRow& row) {
  latest_[Key(row.site, row.target)] = Latest{row.outcome, row.reason, row.rel};
  sites_.insert(row.site);
  if (const std::optional<std::string_view> recheck = RecheckOf(row.reason)) last_recheck_ = *recheck;
}

std::optional<ReportIndex::Latest> ReportIndex::LatestRow(std::string_view site,
                                                          std::string_view target) const {
  const auto found = latest_.find(Key(site, target));
  if (found == latest_.end()) return std::nullopt;
  return found->second;
}

std::optional<Outcome> ReportIndex::LatestOutcome(std::string_view site, std::string_view target) const {
  const std::optional<Latest> latest = LatestRow(site, target);
  if (!latest) return std::nullopt;
  return latest->outcome;
}

bool ReportIndex::IsDone(std::string_view site, std::string_view target) const {
  const std::optional<Latest> latest = LatestRow(site, target);
  return latest && tav::IsDone(latest->outcome);
}

ReportIndex ReadReportIndex(const ReportFile& report) {
  ReportIndex index;
  report.ReadRows([&index](ReportRow&& row) { index.Add(row); });
  return index;
}

}  // namespace tav
