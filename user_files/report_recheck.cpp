#include "user_files/report_recheck.h"

namespace tav {

namespace {

constexpr std::string_view kMark = "re-check of ";
constexpr std::string_view kSeparator = "; ";

}  // namespace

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
