/*
 * Maps outcomes to their report words and back, and decides whether a resumed run may leave a
 * target out.
 */
#include "user_files/report_row.h"

#include <array>
#include <cstddef>

#include "user_files/report_recheck.h"

namespace tav {

namespace {

// In the order of Outcome's values, which serve as indexes here: Failed is 3 and gives "failed".
constexpr std::array<std::string_view, 5> kWords = {"linked", "mentioned", "loaded", "failed", "skipped"};

}  // namespace

std::string_view OutcomeWord(Outcome outcome) { return kWords[static_cast<std::size_t>(outcome)]; }

std::optional<Outcome> OutcomeOfWord(std::string_view word) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == word) return static_cast<Outcome>(i);
  }
  return std::nullopt;
}

bool IsDone(Outcome outcome, std::string_view reason) {
  switch (outcome) {
    case Outcome::Linked:
    case Outcome::Mentioned:
      return true;
    case Outcome::Loaded:
      // The mark is removed first, so "re-check of T; not checked" is not done either.
      return PageReason(reason) != kNotCheckedReason;
    case Outcome::Failed:
    case Outcome::Skipped:
      break;
  }
  return false;
}

}  // namespace tav
