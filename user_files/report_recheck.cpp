/*
 * Sorts the rows of a re-check into still linked, now mentioned or gone and words the result. A
 * row that counts raises `rechecked` and exactly one of the three, so the three add up to it.
 */
#include "user_files/report_recheck.h"

namespace tav {

void RecheckCounts::AddRechecked(Outcome outcome) {
  if (outcome == Outcome::Unchecked) return;  // no proof either way: not rechecked
  ++rechecked;
  if (outcome == Outcome::Linked) {
    ++still_linked;
  } else if (outcome == Outcome::Mentioned) {
    ++now_mentioned;
  } else {
    ++gone;
  }
}

std::string RecheckSummaryLine(const RecheckCounts& counts) {
  return std::to_string(counts.targets) + " targets: " + std::to_string(counts.rechecked) + " rechecked, " +
         std::to_string(counts.still_linked) + " still linked, " + std::to_string(counts.now_mentioned) +
         " now mentioned, " + std::to_string(counts.gone) + " gone";
}

}  // namespace tav
