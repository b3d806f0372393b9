#include "options/report_page_options.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tav {

std::optional<std::string> ReportPageProblem(const GivenOptions& o) {
  if (o.html && o.html->empty()) return "--html needs a file name";
  for (const std::string& report : o.from_reports) {
    if (report.empty()) return "--from-report needs a file name";
  }
  if (!o.from_reports.empty()) {
    if (!o.html) return "--from-report needs --html FILE";
    const std::vector<std::pair<bool, const char*>> run_options = {
        {o.report.has_value(), "--report"},
        {o.resume, "--resume"},
        {o.site.has_value(), "--site"},
        {o.multi_site, "--multi-site"},
        {o.extra_slow, "--extra-slow"},
        {o.start, "--start"},
        {o.exit_when_done, "--exit-when-done"},
        {o.page_timeout.has_value(), "--page-timeout"},
        {o.proxy_given(), "--proxy"}};
    for (const auto& [given, name] : run_options) {
      if (given)
        return std::string("--from-report makes a page without a run: it cannot be used with ") + name;
    }
  } else if (o.html && !o.report) {
    return "--html needs --report FILE or --from-report FILE";
  }
  if (o.html && (o.html == o.report ||
                 std::find(o.from_reports.begin(), o.from_reports.end(), *o.html) != o.from_reports.end())) {
    return "--html \"" + *o.html + "\" names a report: the page would take its place";
  }
  return std::nullopt;
}

}  // namespace tav
