#pragma once

#include <string>

#include "user_files/report_file.h"
#include "user_files/report_page_file.h"

namespace tav {

// The report's page of a run (--html): written at the start, so that a page that cannot be written
// stops the start, and again after each site.
class ReportPageKeeper {
 public:
  // Writes the page `html_path` of the report `report`, opened from `report_path`. Throws
  // FileError, naming the report, when the page cannot be written.
  ReportPageKeeper(const std::string& html_path, const std::string& report_path, const ReportFile& report);

  // Writes the page again. A page that cannot be written is said on stderr, after `before_saying`
  // (which ends a progress line), and the run goes on: the report keeps every row.
  void Rewrite(const std::function<void()>& before_saying);

  // Whether a page could not be written after a site.
  bool failed() const { return failed_; }

 private:
  RunReportPage page_;
  bool failed_ = false;
};

}  // namespace tav
