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
    // For each site, how many of its rows in a row up to the latest failed or were skipped.
    std::map<std::size_t, int> failures;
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

  // The services that work for none of the sites of the overview: for every site their latest row is
  // failed or skipped, after a row before it that failed or was skipped too (two runs, or a run and
  // the resumed run that asked again), or written by a re-check (which asks only for what worked in a
  // run). One failure alone proves nothing: a service may be down for an hour. A service that has
  // no row for some site is not among them.
  std::vector<const Service*> DeadServices() const;

 private:
  std::vector<std::string> sites_;
  std::unordered_map<std::string, std::size_t> site_index_;
  std::vector<Service> services_;
  std::unordered_map<std::string, std::size_t> service_index_;
  long rows_ = 0;
};

}  // namespace tav
