#pragma once

#include <string>
#include <string_view>

#include "user_files/report_row.h"

namespace tav {

// What the counts take of a row: its outcome and, for a linked one, whether its link is followed
// (IsFollowed of its rel). An outcome alone counts as a followed link when it is linked.
struct CountedRow {
  CountedRow(Outcome row_outcome, bool row_followed = true)  // NOLINT(google-explicit-constructor)
      : outcome(row_outcome), followed(row_followed) {}
  Outcome outcome;
  bool followed;
};

// The counted form of a row with this outcome and rel.
CountedRow CountedOf(Outcome outcome, std::string_view rel);

// How many targets of a run ended in each outcome; the linked ones also by follow status.
struct OutcomeCounts {
  long linked = 0;
  long followed = 0;  // of the linked ones, those whose link passes credit
  long mentioned = 0;
  long loaded = 0;
  long unchecked = 0;
  long failed = 0;
  long skipped = 0;

  void Add(CountedRow row);
  void Add(const OutcomeCounts& other);
  long not_followed() const { return linked - followed; }
  long total() const { return linked + mentioned + loaded + unchecked + failed + skipped; }
};

// "<l> linked (<f> followed, <n> not followed)": the linked ones, by follow status.
std::string LinkedText(const OutcomeCounts& counts);

// The line that ends a run with a report, without a line end:
//   <n> targets: <l> linked (<f> followed, <n> not followed), <m> mentioned, <o> loaded,
//   <u> unchecked, <f> failed, <s> skipped
std::string SummaryLine(const OutcomeCounts& counts);

}  // namespace tav
