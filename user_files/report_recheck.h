#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "user_files/report_row.h"

namespace tav {

// A re-check (--recheck) asks again for the targets whose latest row for the site is linked or
// mentioned, and marks each row it writes with the time it began: the row's reason begins with
//   re-check of <time>
// followed by "; " and the page's own reason when there is one, for example
//   re-check of 2026-12-25T02:00:00+01:00; HTTP 404
// A re-check that was interrupted is finished by one that takes over its time (--recheck --resume):
// the rows of that re-check tell which targets it has seen.

// The reason of a row written by the re-check begun at `started`, whose page gave `reason`.
std::string RecheckReason(std::string_view started, std::string_view reason);

// The time of the re-check that wrote a row with this reason, or nothing for a row of a run.
std::optional<std::string_view> RecheckOf(std::string_view reason);

// The page's own reason of a row: the reason without the re-check's mark.
std::string_view PageReason(std::string_view reason);

// What a re-check found of the targets it asked for again.
struct RecheckCounts {
  long targets = 0;  // every target of the run, asked for again or not
  long rechecked = 0;
  long still_linked = 0;
  long now_mentioned = 0;
  long gone = 0;  // loaded without a link or a mention, failed or skipped

  // Counts a row the re-check wrote; an unchecked one holds no proof either way and counts nowhere.
  void AddRechecked(Outcome outcome);
};

// The line that ends a re-check, without a line end:
//   <n> targets: <r> rechecked, <l> still linked, <m> now mentioned, <g> gone
std::string RecheckSummaryLine(const RecheckCounts& counts);

}  // namespace tav
