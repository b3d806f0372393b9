#pragma once

#include <string>

#include "user_files/report_row.h"

namespace tav {

// What a re-check (--recheck) found of the targets it asked for again: those whose latest row for the
// site is linked or mentioned. The mark its rows carry in their reason is RecheckReason's.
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
