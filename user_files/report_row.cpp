#include "user_files/report_row.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace tav {

namespace {

constexpr std::string_view kMark = "re-check of ";
constexpr std::string_view kSeparator = "; ";

constexpr std::array<std::string_view, 5> kWords = {"linked", "mentioned", "loaded", "failed", "skipped"};

}  // namespace

std::string_view OutcomeWord(Outcome outcome) { return kWords[static_cast<std::size_t>(outcome)]; }

std::optional<Outcome> OutcomeOfWord(std::string_view word) {
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == word) return static_cast<Outcome>(i);
  }
  return std::nullopt;
}

std::string RecheckReason(std::string_view started, std::string_view reason) {
  std::string text(kMark);
  text += started;
  if (!reason.empty()) {
    text += kSeparator;
    text += reason;
  }
  return text;
}

std::optional<std::string_view> RecheckOf(std::string_view reason) {
  if (reason.substr(0, kMark.size()) != kMark) return std::nullopt;
  reason.remove_prefix(kMark.size());
  return reason.substr(0, reason.find(kSeparator));
}

std::string_view PageReason(std::string_view reason) {
  if (!RecheckOf(reason)) return reason;
  const std::size_t separator = reason.find(kSeparator);
  return separator == std::string_view::npos ? std::string_view()
                                             : reason.substr(separator + kSeparator.size());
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
