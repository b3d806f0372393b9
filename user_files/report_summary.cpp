/*
 * Counts rows by outcome and words the totals. CountedOf reduces a row to what the counts need,
 * Add puts it into one outcome's count, and the texts are made from the sums.
 */
#include "user_files/report_summary.h"

namespace tav {

CountedRow CountedOf(Outcome outcome, std::string_view rel) {
  // The rel matters for a linked row alone; another outcome gets true, as by CountedRow's default,
  // and Add does not look at it.
  return CountedRow(outcome, outcome != Outcome::Linked || IsFollowed(rel));
}

void OutcomeCounts::Add(CountedRow row) {
  switch (row.outcome) {
    case Outcome::Linked:
      ++linked;
      // Raised only together with `linked`, so `not_followed()` cannot become negative here: 5
      // linked and 3 followed leave 2.
      if (row.followed) ++followed;
      return;
    case Outcome::Mentioned:
      ++mentioned;
      return;
    case Outcome::Loaded:
      ++loaded;
      return;
    case Outcome::Unchecked:
      ++unchecked;
      return;
    case Outcome::Failed:
      ++failed;
      return;
    case Outcome::Skipped:
      ++skipped;
      return;
  }
}

// Adding the fields one by one keeps the total equal to the sum of both totals.
void OutcomeCounts::Add(const OutcomeCounts& other) {
  linked += other.linked;
  followed += other.followed;
  mentioned += other.mentioned;
  loaded += other.loaded;
  unchecked += other.unchecked;
  failed += other.failed;
  skipped += other.skipped;
}

std::string LinkedText(const OutcomeCounts& counts) {
  return std::to_string(counts.linked) + " linked (" + std::to_string(counts.followed) + " followed, " +
         std::to_string(counts.not_followed()) + " not followed)";
}

std::string SummaryLine(const OutcomeCounts& counts) {
  return std::to_string(counts.total()) + " targets: " + LinkedText(counts) + ", " +
         std::to_string(counts.mentioned) + " mentioned, " + std::to_string(counts.loaded) + " loaded, " +
         std::to_string(counts.unchecked) + " unchecked, " + std::to_string(counts.failed) + " failed, " +
         std::to_string(counts.skipped) + " skipped";
}

}  // namespace tav
