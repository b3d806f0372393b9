#include "user_files/report_page_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "user_files/atomic_file.h"
#include "user_files/report_folder.h"
#include "user_files/report_overview.h"
#include "user_files/report_page.h"
#include "user_files/report_reading.h"
#include "user_files/report_site_pages.h"
#include "user_files/report_tally.h"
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

// Writes the page of the rows that `read` gives, whose tally is `tally`: one page when its rows fit
// in `limits`, made as ever from the rows read again; else the overview and the site pages. `by_name`
// puts the sites in NaturalLess order, not in that of their first rows.
void WritePages(const ReportTally& tally, const RowSource& read, bool by_name, const std::string& html_path,
                const ReportPageFacts& facts, const std::vector<KeptFile>& keep,
                const ReportPageLimits& limits) {
  if (tally.row_bytes() <= limits.page_bytes) {
    ReportOverview overview;
    read([&overview](ReportRow&& row) { overview.Add(std::move(row)); });
    if (by_name) overview.SortSitesByName();
    WriteFileAtomically(html_path, BuildReportPage(overview, facts), keep);
    return;
  }
  std::vector<std::size_t> sites = tally.SitesByName();
  if (!by_name) std::sort(sites.begin(), sites.end());
  WriteSitePages(tally, sites, read, html_path, facts, keep, limits.site_page_bytes);
}

}  // namespace

RunReportPage::RunReportPage(std::string html_path, std::string report_path, const ReportFile& report,
                             ReportPageLimits limits)
    : html_path_(std::move(html_path)),
      report_path_(std::move(report_path)),
      report_(report),
      limits_(limits) {}

void RunReportPage::Write() const {
  const RowSource read = [this](const std::function<void(ReportRow &&)>& on_row) {
    report_.ReadRows(on_row);
  };
  ReportTally tally;
  read([&tally](ReportRow&& row) { tally.Add(row); });
  WritePages(tally, read, false, html_path_, FactsOf({report_path_}), KeptFiles({report_path_}), limits_);
}

std::string SiteSummaryLine(const std::string& site, const OutcomeCounts& counts) {
  return site + ": " + SummaryLine(counts);
}

int MakeReportPage(const std::vector<std::string>& given, const std::string& html_path, std::ostream& out,
                   std::ostream& errors, ReportPageLimits limits) {
  std::vector<std::string> reports;
  const RowSource read = [&reports](const std::function<void(ReportRow &&)>& on_row) {
    for (const std::string& report : reports) ReadReportFile(report, on_row);
  };
  ReportTally tally;
  try {
    reports = ReportFilesOf(given);
    read([&tally](ReportRow&& row) { tally.Add(row); });
  } catch (const FileError& error) {
    errors << "tav: " << error.what() << std::endl;
    return 2;
  }
  try {
    WritePages(tally, read, true, html_path, FactsOf(given), KeptFiles(reports), limits);
  } catch (const FileError& error) {  // a report changed or taken away since it was read
    errors << "tav: " << error.what() << std::endl;
    return 2;
  } catch (const AtomicFileError& error) {
    errors << "tav: " << error.what() << std::endl;
    return 1;
  }
  const std::vector<OutcomeCounts> counts = tally.CountsBySite();
  OutcomeCounts all;
  for (const std::size_t site : tally.SitesByName()) {
    out << SiteSummaryLine(tally.sites()[site], counts[site]) << '\n';
    all.Add(counts[site]);
  }
  out << tally.sites().size() << (tally.sites().size() == 1 ? " site: " : " sites: ") << SummaryLine(all)
      << std::endl;
  return 0;
}

}  // namespace tav
