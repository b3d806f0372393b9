#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "user_files/report_overview.h"

namespace tav {

// What the page says of itself.
struct ReportPageFacts {
  std::vector<std::string> sources;  // the names of the report files it was made from
  std::string made_at;               // when, as ReportTime() gives it
};

// The report page: one HTML file that needs nothing else, from the disk or the network, in any
// browser. It holds
//   - for each site its figures and a bar of linked / mentioned / loaded / failed / skipped (SVG), each
//     part as long as its share of the site's services;
//   - the dead services (ReportOverview::DeadServices) as web.txt lines in a box to copy from, and
//     the reason each gave for each site;
//   - every service with its latest outcome for each site, in colour and in words, its reason, its
//     page as a link and the link found on it, with a choice of which outcome to show that works
//     without a script.
// The page has no script and its Content-Security-Policy allows none, nor any load of anything but
// its own inline style. Every text from a report is escaped (a page title is hostile input), and
// only an http or https address becomes a link.
std::string BuildReportPage(const ReportOverview& overview, const ReportPageFacts& facts);

// `text` for an HTML text or a quoted attribute: & < > " ' as character references.
std::string HtmlEscaped(std::string_view text);

}  // namespace tav
