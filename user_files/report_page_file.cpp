#include "user_files/report_page_file.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "user_files/atomic_file.h"
#include "user_files/report_folder.h"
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

// The files and folders as they were named: a job's folder is named once, not with each of its reports.
ReportPageFacts FactsOf(const std::vector<std::string>& reports) {
  ReportPageFacts facts;
  for (const std::string& report : reports) {
    std::filesystem::path path = std::filesystem::path(report).lexically_normal();
    if (path.filename().empty()) path = path.parent_path();  // "reports/"
    facts.sources.push_back(path.filename());
  }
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

std::string SiteSummaryLine(const std::string& site, const OutcomeCounts& counts) {
  return site + ": " + SummaryLine(counts);
}

int MakeReportPage(const std::vector<std::string>& given, const std::string& html_path, std::ostream& out,
                   std::ostream& errors) {
  ReportOverview overview;
  std::vector<std::string> reports;
  try {
    reports = ReportFilesOf(given);
    for (const std::string& report : reports) {
      ReadReportFile(report, [&overview](ReportRow&& row) { overview.Add(std::move(row)); });
    }
  } catch (const FileError& error) {
    errors << "tav: " << error.what() << std::endl;
    return 2;
  }
  overview.SortSitesByName();
  try {
    WriteFileAtomically(html_path, BuildReportPage(overview, FactsOf(given)), KeptFiles(reports));
  } catch (const AtomicFileError& error) {
    errors << "tav: " << error.what() << std::endl;
    return 1;
  }
  OutcomeCounts all;
  for (std::size_t site = 0; site < overview.sites().size(); ++site) {
    const OutcomeCounts counts = overview.CountsOf(site);
    out << SiteSummaryLine(overview.sites()[site], counts) << '\n';
    all.Add(counts);
  }
  out << overview.sites().size() << (overview.sites().size() == 1 ? " site: " : " sites: ")
      << SummaryLine(all) << std::endl;
  return 0;
}

}  // namespace tav
