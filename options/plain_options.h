#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tav {

// The options that are used as they are given: flags and file names, and the site, checked as it is.
struct PlainOptions {
  std::optional<std::string> report;      // --report FILE
  bool resume = false;                    // --resume
  bool recheck = false;                   // --recheck
  std::optional<std::string> site;        // --site SITE
  bool multi_site = false;                // --multi-site
  bool extra_slow = false;                // --extra-slow
  bool start = false;                     // --start
  bool exit_when_done = false;            // --exit-when-done
  std::optional<std::string> html;        // --html FILE, the report page
  std::vector<std::string> from_reports;  // --from-report FILE, each time it was given
};

}  // namespace tav
