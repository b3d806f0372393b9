#include "user_files/report_page_file.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "user_files/atomic_file.h"
#include "user_files/report_overview.h"
#include "user_files/report_page.h"
#include "user_files/report_reading.h"
#include "user_files/report_time.h"

namespace tav {

namespace {

// What a page never replaces: the reports it is made from, and the lists of the working folder, which
// a page named like one of them would take the place of, so that the next start read it as a list.
std::vector<KeptFile> KeptFiles(const std::vector<std::string>& reports) {
  constexpr const char* kLists[] = {"web.txt", "site.txt"};
  std::vector<KeptFile> kept;
  kept.reserve(reports.size() + std::size(kLists));
  for (const std::string& report : reports) kept.push_back({report, "the report \"" + report + "\""});
  for (const char* list : kLists) kept.push_back({list, std::string("the list \"") + list + "\""});
  return kept;
}

ReportPageFacts FactsOf(const std::vector<std::string>& reports) {
  ReportPageFacts facts;
  for (const std::string& report : reports) facts.sources.push_back(std::filesystem::path(report).filename());
  facts.made_at = ReportTime(std::chrono::system_clock::now());
  return facts;
}

}  // namespace

RunReportPage::RunReportPage(std::string html_path, std::string report_path, const ReportFile& report)
    : html_path_(std::move(html_path)), report_path_(std::move(report_path)), report_(report) {}

void RunReportPage::Write() const {
  ReportOverview overview;
  report_.ReadRows([&overview](ReportRow&& row) { overview.Add(std::move(row)); });
  WriteFileAtomically(html_path_, BuildReportPage(overview, FactsOf({report_path_})),
                      KeptFiles({report_path_}));
}

int MakeReportPage(const std::vector<std::string>& reports, const std::string& html_path,
                   std::ostream& errors) {
  ReportOverview overview;
  for (const std::string& report : reports) {
    try {
      ReadReportFile(report, [&overview](ReportRow&& row) { overview.Add(std::move(row)); });
    } catch (const FileError& error) {
      errors << "tav: " << error.what() << std::endl;
      return 2;
    }
  }
  try {
    WriteFileAtomically(html_path, BuildReportPage(overview, FactsOf(reports)), KeptFiles(reports));
  } catch (const AtomicFileError& error) {
    errors << "tav: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace tav
