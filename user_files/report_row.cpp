#include "user_files/report_row.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "user_files/report_recheck.h"

namespace tav {

namespace {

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
    case Outcome::Loaded: {
      const std::string_view own = PageReason(reason);
      const std::string_view rest = own.substr(std::min(own.size(), kNotCheckedReason.size()));
      return !own.starts_with(kNotCheckedReason) || !(rest.empty() || rest.starts_with("; "));
    }
    case Outcome::Failed:
    case Outcome::Skipped:
      break;
  }
  return false;
}

}  // namespace tav
