#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "user_files/report_file.h"
#include "user_files/report_summary.h"

namespace tav {

// How big a report page may grow. A report whose latest rows would pass `page_bytes` on the page gets
// an overview and pages of each site's rows beside it (WriteSitePages), each holding at most
// `site_page_bytes` of rows (a page of 2 MB takes a browser about a second); a smaller one gets one
// page.
struct ReportPageLimits {
  std::uint64_t page_bytes = 5'000'000;
  std::uint64_t site_page_bytes = 2'000'000;
};

// The report page of a run (--html): remade from every row of the run's open report, earlier runs'
// rows included, and written in place of the one before (WriteFileAtomically), never over the report.
class RunReportPage {
 public:
  // `report_path` is the path the report was opened with.
  RunReportPage(std::string html_path, std::string report_path, const ReportFile& report,
                ReportPageLimits limits = {});

  // Makes and writes the page. Throws FileError when the report cannot be read, or
  // AtomicFileError when the page cannot be written.
  void Write() const;

 private:
  std::string html_path_;
  std::string report_path_;
  const ReportFile& report_;
  ReportPageLimits limits_;
};

// Makes the page from the report files `reports` without a run, and writes it to `html_path`; a
// folder among them stands for its reports (ReportFilesOf). The files are read in that order: a later
// file's row of a site and service replaces an earlier one's. The sites are in NaturalLess order. Once
// the page is written, `out` gets the summary: a SiteSummaryLine for each site, then
//   <n> sites: <SummaryLine of them all>
// Returns 0 when the page is written; 2 after a line on `errors` that names a file or a folder that
// is no report TAV can read, and then writes nothing; 1 after a line on `errors` when the page cannot
// be written.
int MakeReportPage(const std::vector<std::string>& reports, const std::string& html_path, std::ostream& out,
                   std::ostream& errors, ReportPageLimits limits = {});

// "<site>: <SummaryLine of the site's latest rows>", without a line end.
std::string SiteSummaryLine(const std::string& site, const OutcomeCounts& counts);

}  // namespace tav
