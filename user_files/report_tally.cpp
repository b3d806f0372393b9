/*
 * Keeps the latest row's facts for each pair of a site and a service, so that a report can be
 * summed up without holding its rows. Add numbers sites and services as they first appear and
 * overwrites the pair's cell with each further row; the other methods derive counts, orders and
 * dead services from the cells. Rows must be added in file order, because the last one added
 * counts as the latest.
 */
#include "user_files/report_tally.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "user_files/natural_order.h"
#include "user_files/report_page_parts.h"

namespace tav {

namespace {

bool IsFailure(Outcome outcome) { return outcome == Outcome::Failed || outcome == Outcome::Skipped; }

// Stands for "not found"; it must not be used as an index or put into a key.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

}  // namespace

std::size_t ReportTally::SiteIndex(const std::string& site) const {
  const auto found = site_index_.find(site);
  return found == site_index_.end() ? kNone : found->second;
}

std::size_t ReportTally::ServiceIndex(const std::string& service) const {
  const auto found = service_index_.find(service);
  return found == service_index_.end() ? kNone : found->second;
}

void ReportTally::Add(const ReportRow& row) {
  const std::size_t site = site_index_.try_emplace(row.site, sites_.size()).first->second;
  // The index offered to try_emplace equals the size only when the site is new. Services work the
  // same way, and keep the line number of their first row.
  if (site == sites_.size()) sites_.push_back(row.site);
  const std::size_t service = service_index_.try_emplace(row.service, services_.size()).first->second;
  if (service == services_.size()) services_.push_back({row.service, row.line});
  const auto [at, is_new] =
      cell_index_.try_emplace(Key(site, service), static_cast<std::uint32_t>(cells_.size()));
  if (is_new) {
    cells_.push_back({});
    cells_.back().site = static_cast<std::uint32_t>(site);
    cells_.back().service = static_cast<std::uint32_t>(service);
  }
  // Taken after the push_back above, which may move the cells.
  Cell& cell = cells_[at->second];
  const auto bytes = static_cast<std::uint32_t>(ServiceRowHtml(row.service, row.site, row).size());
  // The replaced row's size goes out and the new one's comes in: 320 bytes in place of 300 raise
  // the sum by 20.
  row_bytes_ = row_bytes_ - cell.bytes + bytes;
  // The row's number from 0, by which IsLatest knows it again on a second reading.
  cell.row = rows_++;
  cell.bytes = bytes;
  cell.outcome = row.outcome;
  cell.followed = IsFollowed(row.rel);
  cell.recheck = RecheckOf(row.reason).has_value();
  // The length of the current run of failures, held at 255 so that it does not wrap to 0. Failed,
  // skipped, loaded, failed gives 1, 2, 0, 1.
  cell.failures = !IsFailure(row.outcome) ? 0 : cell.failures == 255 ? 255 : cell.failures + 1;
}

std::vector<OutcomeCounts> ReportTally::CountsBySite() const {
  std::vector<OutcomeCounts> counts(sites_.size());
  for (const Cell& cell : cells_) counts[cell.site].Add(CountedRow(cell.outcome, cell.followed));
  return counts;
}

std::vector<std::size_t> ReportTally::SitesByName() const {
  std::vector<std::size_t> order(sites_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return NaturalLess(sites_[a], sites_[b]); });
  return order;
}

std::vector<std::size_t> ReportTally::ServicesInOrder() const {
  std::vector<std::size_t> order(services_.size());
  std::iota(order.begin(), order.end(), 0);
  // Services with the same line number stay in the order in which they first appeared.
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return services_[a].line < services_[b].line; });
  return order;
}

std::vector<std::vector<const ReportTally::Cell*>> ReportTally::CellsBySite() const {
  std::vector<std::size_t> rank(services_.size());
  const std::vector<std::size_t> order = ServicesInOrder();
  // Turns the order round: {2, 0, 1} gives service 2 rank 0, service 0 rank 1 and service 1 rank
  // 2. The sort below can then compare two cells without a search.
  for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  std::vector<std::vector<const Cell*>> by_site(sites_.size());
  // The pointers lead into `cells_`, and a later Add may make them invalid.
  for (const Cell& cell : cells_) by_site[cell.site].push_back(&cell);
  for (auto& cells : by_site) {
    std::sort(cells.begin(), cells.end(),
              [&rank](const Cell* a, const Cell* b) { return rank[a->service] < rank[b->service]; });
  }
  return by_site;
}

const ReportTally::Cell* ReportTally::IsLatest(const ReportRow& row, std::uint64_t number) const {
  const std::size_t site = SiteIndex(row.site);
  const std::size_t service = ServiceIndex(row.service);
  if (site == kNone || service == kNone) return nullptr;
  const auto found = cell_index_.find(Key(site, service));
  if (found == cell_index_.end()) return nullptr;
  const Cell& cell = cells_[found->second];
  // An earlier row of the pair has another number and gives null.
  return cell.row == number ? &cell : nullptr;
}

std::vector<std::size_t> ReportTally::DeadServices() const {
  std::vector<std::size_t> sites_of(services_.size(), 0);
  std::vector<bool> dead_so_far(services_.size(), true);
  for (const Cell& cell : cells_) {
    // There is one cell for a pair, so this counts sites. A service is dead when it has a cell for
    // every site and each one ends in a failure that is at least the second in a row or was found
    // by a re-check. With three sites, one that failed for two and has no row for the third is not
    // dead.
    ++sites_of[cell.service];
    // A page that loaded works, also when it was unchecked.
    if (!IsFailure(cell.outcome) || (cell.failures < 2 && !cell.recheck)) dead_so_far[cell.service] = false;
  }
  std::vector<std::size_t> dead;
  for (const std::size_t service : ServicesInOrder()) {
    if (sites_of[service] == sites_.size() && dead_so_far[service]) dead.push_back(service);
  }
  return dead;
}

std::vector<std::size_t> ReportTally::FailuresByService() const {
  std::vector<std::size_t> failures(services_.size(), 0);
  for (const Cell& cell : cells_) {
    if (IsFailure(cell.outcome)) ++failures[cell.service];
  }
  return failures;
}

}  // namespace tav
