#pragma once

#include <string>

#include "user_files/report_row.h"

namespace tav {

// How many targets of a run ended in each outcome.
struct OutcomeCounts {
  long linked = 0;
  long mentioned = 0;
  long loaded = 0;
  long failed = 0;
  long skipped = 0;

  void Add(Outcome outcome);
  void Add(const OutcomeCounts& other);
  long total() const { return linked + mentioned + loaded + failed + skipped; }
};

// The line that ends a run with a report, without a line end:
//   <n> targets: <l> linked, <m> mentioned, <o> loaded, <f> failed, <s> skipped
std::string SummaryLine(const OutcomeCounts& counts);

}  // namespace tav
