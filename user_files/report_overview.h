#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "user_files/report_row.h"
#include "user_files/report_summary.h"

namespace tav {

// What the rows of one or more reports say in the end: the latest row of every service for every
// site. Rows are taken in order, a later row of the same site and service (the web.txt line as it
// stands) replacing the earlier one, so a resumed run's second try counts and a report that holds
// several runs counts each service once a site.
class ReportOverview {
 public:
  struct Service {
    std::string service;  // the web.txt line
    unsigned long line;   // its number, in the service's first row
    // The latest row for each site that has one, by the site's index in sites().
    std::map<std::size_t, ReportRow> latest;
  };

  void Add(ReportRow row);

  // Puts the sites in NaturalLess order of their names ("s2" before "s10") in place of the order of
  // their first rows: the order of a page of many reports, whose files come in any order.
  void SortSitesByName();

  // The sites in the order of their first row (or by name, after SortSitesByName).
  const std::vector<std::string>& sites() const { return sites_; }
  // The services in the order of their web.txt line (their first row's), and of their first row
  // where lines are equal.
  std::vector<const Service*> services() const;
  // How many rows were taken.
  long rows() const { return rows_; }

  // The outcomes of the latest rows of the site with this index.
  OutcomeCounts CountsOf(std::size_t site) const;

  // The services whose latest row is failed or skipped for every site of the overview: services that
  // work for none of them. A service that has no row for some site is not among them.
  std::vector<const Service*> DeadServices() const;

 private:
  std::vector<std::string> sites_;
  std::unordered_map<std::string, std::size_t> site_index_;
  std::vector<Service> services_;
  std::unordered_map<std::string, std::size_t> service_index_;
  long rows_ = 0;
};

}  // namespace tav
