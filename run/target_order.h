#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run/run_report.h"
#include "user_files/line_list.h"

namespace tav {

// The order of a run's targets, the same for every run: site by site, and for each site every line of
// web.txt in turn, each line with the site appended (TargetAddress).

// The target of line `line` (0-based) of `web` for `site`. Throws std::out_of_range past the list's
// end.
RunTarget LineTarget(const std::string& site, const LineList& web, std::size_t line);

// Target `index` of the whole run over `sites`: LineTarget(sites[index / lines], web, index % lines).
RunTarget TargetAt(const std::vector<std::string>& sites, const LineList& web, std::size_t index);

}  // namespace tav
