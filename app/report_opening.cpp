#include "app/report_opening.h"

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "user_files/report_index.h"
#include "user_files/report_time.h"

namespace tav {

OpenedReport OpenReport(const CommandLineOptions& options) {
  OpenedReport opened;
  opened.file = std::make_unique<ReportFile>(*options.report);
  if (opened.file->dropped_cut_row()) {
    std::cerr << "tav: the last row of the report \"" << *options.report
              << "\" was cut short when the program was last ended; that part of a row is dropped\n";
  }
  std::optional<ReportIndex> index;
  if (options.resume || options.recheck) index = ReadReportIndex(*opened.file);
  // A site misspelt on the command line would start the run anew without a word.
  if (options.resume && options.site && !options.multi_site && index->size() > 0 &&
      !index->HasSite(*options.site)) {
    std::cerr << "tav: the report \"" << *options.report << "\" holds no row for the site \"" << *options.site
              << "\"; the run begins at its first target\n";
  }
  // A resumed re-check takes over the time of the last one, which it finishes.
  std::string recheck_started = ReportTime(std::chrono::system_clock::now());
  if (options.resume && !index->last_recheck().empty()) recheck_started = index->last_recheck();
  opened.report = std::make_unique<RunReport>(*opened.file, std::move(index), std::cout, std::cerr,
                                              [] { return std::chrono::system_clock::now(); });
  if (options.recheck) opened.report->SetRecheck(recheck_started);
  return opened;
}

}  // namespace tav
