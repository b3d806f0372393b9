/*
 * Translates between outcomes and the words of a report, and puts the re-check's mark on a reason
 * or takes it off again. RecheckReason writes the mark that RecheckOf and PageReason read, so the
 * three must agree on its text and separator. The string views returned for a reason point into
 * the caller's text and must not outlive it.
 */
#include "user_files/report_row.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace tav {

namespace {

constexpr std::string_view kMark = "re-check of ";
constexpr std::string_view kSeparator = "; ";

// In the order of the Outcome enumerators: the words are found by an enumerator's number, and the
// numbers by a word's place.
constexpr std::array<std::string_view, 6> kWords = {"linked",    "mentioned", "loaded",
                                                    "unchecked", "failed",    "skipped"};

// How an earlier version wrote an unchecked row: loaded, with this reason, alone or before "; ".
constexpr std::string_view kOldNotChecked = "not checked";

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
  // Without a separator find() gives npos, and the whole rest is the time.
  return reason.substr(0, reason.find(kSeparator));
}

std::string_view PageReason(std::string_view reason) {
  if (!RecheckOf(reason)) return reason;
  // The first separator ends the mark; later ones belong to the page's reason and stay in it.
  const std::size_t separator = reason.find(kSeparator);
  return separator == std::string_view::npos ? std::string_view()
                                             : reason.substr(separator + kSeparator.size());
}

std::optional<Outcome> OutcomeOfRow(std::string_view word, std::string_view reason) {
  const std::optional<Outcome> outcome = OutcomeOfWord(word);
  // An unknown word leaves here too, as an empty optional differs from Loaded.
  if (outcome != Outcome::Loaded) return outcome;
  const std::string_view own = PageReason(reason);
  if (!own.starts_with(kOldNotChecked)) return outcome;
  const std::string_view rest = own.substr(kOldNotChecked.size());
  // The text must end here or go on with the separator: "not checked; why" is unchecked, "not
  // checkedness" stays loaded.
  return rest.empty() || rest.starts_with("; ") ? Outcome::Unchecked : Outcome::Loaded;
}

bool IsDone(Outcome outcome) {
  switch (outcome) {
    case Outcome::Linked:
    case Outcome::Mentioned:
    case Outcome::Loaded:
      return true;
    case Outcome::Unchecked:
    case Outcome::Failed:
    case Outcome::Skipped:
      break;
  }
  return false;
}

bool IsFollowed(std::string_view rel) {
  std::size_t at = 0;
  while (at < rel.size()) {
    // At the last word npos is cut down to the size; otherwise `end + 1` would wrap round to 0 and
    // the loop would not end. In "noopener UGC" the words are [0, 8) and [9, 12), and the second
    // one gives false.
    const std::size_t end = std::min(rel.find_first_of(" \t\n\f\r", at), rel.size());
    std::string word(rel.substr(at, end - at));
    for (char& c : word) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word == "nofollow" || word == "ugc" || word == "sponsored") return false;
    at = end + 1;
  }
  return true;
}

}  // namespace tav
