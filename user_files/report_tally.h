#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "user_files/report_row.h"
#include "user_files/report_summary.h"

namespace tav {

// What the rows of a report say in the end, without the rows: for every site and service the outcome
// of the latest row, which row that was, and the size of its line on a report page. A report of
// hundreds of sites holds more rows than fit in memory as text; this keeps about 70 bytes a site and
// service, so that the pages of such a report can be made by reading it twice: once into the tally,
// once more to take the latest rows (IsLatest) where they go.
//
// Rows count as in ReportOverview: in the order read, a later row of a site and a service replacing
// the earlier one, and a service dead when it failed or was skipped for every site twice in a row or
// in a re-check.
class ReportTally {
 public:
  // The latest row of a site and a service.
  struct Cell {
    std::uint64_t row = 0;  // the row's number among the rows read, from 0
    std::uint32_t site = 0;
    std::uint32_t service = 0;
    std::uint32_t bytes = 0;  // the length of its ServiceRowHtml line
    Outcome outcome = Outcome::Loaded;
    bool followed = true;
    bool recheck = false;       // written by a re-check
    std::uint8_t failures = 0;  // its failed or skipped rows in a row up to it (at most 255)
  };
  struct Service {
    std::string service;  // the web.txt line
    unsigned long line;   // the number of its first row
  };

  // Takes the next row.
  void Add(const ReportRow& row);

  // The sites in the order of their first row, and their figures.
  const std::vector<std::string>& sites() const { return sites_; }
  std::vector<OutcomeCounts> CountsBySite() const;
  // The sites in NaturalLess order of their names.
  std::vector<std::size_t> SitesByName() const;
  // The services in the order of their line, then of their first row.
  std::vector<std::size_t> ServicesInOrder() const;
  const Service& service(std::size_t index) const { return services_[index]; }
  std::size_t service_count() const { return services_.size(); }
  long rows() const { return static_cast<long>(rows_); }

  // The latest rows of each site, in ServicesInOrder order.
  std::vector<std::vector<const Cell*>> CellsBySite() const;
  // The cell that the row numbered `number` (in a second reading of the same rows) is the latest of,
  // or nothing.
  const Cell* IsLatest(const ReportRow& row, std::uint64_t number) const;
  // Each cell's number, from 0 to cell_count() - 1.
  std::size_t cell_count() const { return cells_.size(); }
  std::size_t NumberOf(const Cell* cell) const { return static_cast<std::size_t>(cell - cells_.data()); }
  // The length of every latest row's ServiceRowHtml line together.
  std::uint64_t row_bytes() const { return row_bytes_; }

  // The dead services, in ServicesInOrder order.
  std::vector<std::size_t> DeadServices() const;
  // For each service, for how many sites its latest row failed or was skipped.
  std::vector<std::size_t> FailuresByService() const;

 private:
  static std::uint64_t Key(std::size_t site, std::size_t service) {
    return (static_cast<std::uint64_t>(site) << 32) | service;
  }
  std::size_t SiteIndex(const std::string& site) const;
  std::size_t ServiceIndex(const std::string& service) const;

  std::vector<std::string> sites_;
  std::unordered_map<std::string, std::size_t> site_index_;
  std::vector<Service> services_;
  std::unordered_map<std::string, std::size_t> service_index_;
  std::vector<Cell> cells_;
  std::unordered_map<std::uint64_t, std::uint32_t> cell_index_;
  std::uint64_t rows_ = 0;
  std::uint64_t row_bytes_ = 0;
};

}  // namespace tav
