#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "user_files/report_row.h"
#include "user_files/report_summary.h"

namespace tav {

// The pieces the report pages are made of: the one page of a report, and the overview and the site
// pages of a report too big for one (user_files/report_site_pages.h).

// A site's line in the table of sites: its name, its figures, and the pages that hold its rows (its
// name links to the first, and to each of them when there are several); none on a page of one.
struct SiteFigures {
  std::string name;
  OutcomeCounts counts;
  std::vector<std::string> pages;  // addresses relative to the page that shows the table
};

// From <!DOCTYPE html> to <body>: the content policy before anything taken from a report, the title
// (escaped) and the style.
std::string PageHead(std::string_view title);
inline constexpr std::string_view kPageEnd = "</body>\n</html>\n";

// The report files' names, escaped, joined by ", ".
std::string SourcesText(const std::vector<std::string>& sources);

// The table of the sites, each with its figures and its bar, and the legend of the colours.
void AppendSites(std::string& page, const std::vector<SiteFigures>& sites);

// The dead services' heading, the rule that makes a service dead, and the web.txt lines `dead` in a
// box to copy (or a line that says there are none). Returns whether there were any.
bool AppendDeadList(std::string& page, const std::vector<std::string>& dead);

// The services' heading, the buttons that show one outcome at a time (with the counts `all`), and the
// head of the table of rows; then come ServiceRowHtml rows, then kServicesEnd.
void AppendServicesStart(std::string& page, const OutcomeCounts& all);
inline constexpr std::string_view kServicesEnd = "</tbody></table>\n</div>\n";

// The table row of the latest `row` of `service` for `site`.
std::string ServiceRowHtml(const std::string& service, const std::string& site, const ReportRow& row);

}  // namespace tav
