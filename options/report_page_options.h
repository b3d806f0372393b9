#pragma once

#include <optional>
#include <string>

#include "options/given_options.h"

namespace tav {

// Whether --html and --from-report fit with the other options: --html needs --report (a page of the
// run) or --from-report (a page of existing reports, made without a run, so with no option of a run),
// and it never names one of the reports. Gives the usage error in CheckOptions' words, or nothing.
std::optional<std::string> ReportPageProblem(const GivenOptions& options);

}  // namespace tav
