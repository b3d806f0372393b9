#include "user_files/report_summary.h"

namespace tav {

void OutcomeCounts::Add(Outcome outcome) {
  switch (outcome) {
    case Outcome::Linked:
      ++linked;
      return;
    case Outcome::Mentioned:
      ++mentioned;
      return;
    case Outcome::Loaded:
      ++loaded;
      return;
    case Outcome::Failed:
      ++failed;
      return;
    case Outcome::Skipped:
      ++skipped;
      return;
  }
}

void OutcomeCounts::Add(const OutcomeCounts& other) {
  linked += other.linked;
  mentioned += other.mentioned;
  loaded += other.loaded;
  failed += other.failed;
  skipped += other.skipped;
}

std::string SummaryLine(const OutcomeCounts& counts) {
  return std::to_string(counts.total()) + " targets: " + std::to_string(counts.linked) + " linked, " +
         std::to_string(counts.mentioned) + " mentioned, " + std::to_string(counts.loaded) + " loaded, " +
         std::to_string(counts.failed) + " failed, " + std::to_string(counts.skipped) + " skipped";
}

}  // namespace tav
